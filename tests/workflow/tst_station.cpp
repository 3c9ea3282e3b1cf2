// A whole station: four ports, each on its own thread with its own simulated clock and devices,
// twelve panels connected and taken off at moments drawn from a fixed seed.
#include <QtTest>

#include <random>

#include "Station.h"
#include "StationBench.h"

using namespace orv;
using namespace appfixture;

namespace {

enum class Kind { Older, UpToDate, Newer, MainCut };

struct Connection {
    Kind kind;
    std::array<Byte, 4> serial;
    int gapMs = 0;   // after the port waits for a panel
    int dwellMs = 0; // after the port is done with it
};

sim::PanelConfig ConfigOf(const Connection &c)
{
    sim::PanelConfig config = Panel(13, c.serial);
    switch (c.kind) {
    case Kind::Older:
        break;
    case Kind::UpToDate:
        config.mainCode = {2, 5}, config.secCode = {1, 3};
        break;
    case Kind::Newer:
        config.mainCode = {3, 0};
        break;
    case Kind::MainCut:
        config.faults.silentAfterMainBlocks = 40;
        break;
    }
    return config;
}

// What a port's thread runs on, and its part of the script.
struct PortScript {
    sim::VirtualClock clock;
    sim::PanelRack rack{sim::PortKind::Absent, clock};
    QObject context;
    QList<Connection> connections;
    int next = 0;
    bool attached = false;
    std::atomic<int> *done = nullptr;

    void react(const StationChange &c)
    {
        sim::SerialDevice &device = *rack.device(c.index);
        if (c.state == StationState::WaitingForPanel && !attached && next < connections.size()) {
            attached = true;
            const Connection connection = connections[next];
            clock.singleShot(connection.gapMs, &context, [&device, connection] { device.attach(ConfigOf(connection)); });
        } else if (c.state == StationState::Failed && connections[next].kind == Kind::MainCut) {
            // Power cycled: the fault is gone, the cut image keeps the panel in its bootloader.
            clock.singleShot(0, &context, [&device] {
                device.panel()->config().faults = {};
                device.panel()->config().stuckInBootloader = true;
            });
        } else if ((c.state == StationState::WaitingForRemoval || c.state == StationState::FailedRemovePanel) && attached) {
            attached = false;
            clock.singleShot(connections[next].dwellMs, &context, [&device] { device.detach(); });
            if (++next == connections.size())
                ++*done;
        }
    }
};

} // namespace

class StationTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_locks;

private slots:
    void initTestCase() { qputenv("ORVANTA_LOCK_DIR", QFile::encodeName(m_locks.path())); }
    void twelveConnectionsOnFourPorts();
};

void StationTest::twelveConnectionsOnFourPorts()
{
    StationBench b;
    const QList<QList<Kind>> kinds = {
        {Kind::Older, Kind::UpToDate, Kind::Older},
        {Kind::Newer, Kind::Older, Kind::Older},
        {Kind::Older, Kind::MainCut, Kind::Older},
        {Kind::Older, Kind::Older, Kind::UpToDate},
    };
    std::mt19937 draw(20261214);
    std::uniform_int_distribution<int> gap(500, 15000), dwell(500, 8000);
    QMap<int, QList<Connection>> script;
    for (int port = 0; port < 4; ++port)
        for (int k = 0; k < 3; ++k)
            script[port] << Connection{kinds[port][k], {0, 0, Byte(port + 1), Byte(k + 1)}, gap(draw), dwell(draw)};

    std::atomic<int> done{0};
    StationSetup setup;
    setup.ports = {0, 1, 2, 3};
    setup.packagePath = b.package->PackagePath;
    setup.loaded = b.package->Loaded;
    setup.retries = 1;
    setup.history = b.history;
    setup.rig = [&](int index) {
        auto s = std::make_shared<PortScript>();
        s->connections = script.value(index);
        s->done = &done;
        StationRig rig;
        rig.clock = &s->clock;
        s->rack.device(index); // its device is there from the start, with nothing on its cable
        rig.factory = s->rack.factory();
        rig.started = [s](StationPort &port) {
            QObject::connect(&port, &StationPort::changed, &s->context, [s](const StationChange &c) { s->react(c); });
        };
        rig.keep = s;
        return rig;
    };
    Station station(b.ws.session, setup);
    QList<StationChange> changes;
    QList<QJsonObject> lines;
    connect(&station, &Station::changed, this, [&](const StationChange &c) { changes << c; });
    connect(&station, &Station::runRecorded, this, [&](const QJsonObject &line) { lines << line; });
    QSignalSpy ended(&station, &Station::ended);
    station.Start();
    QVERIFY(QTest::qWaitFor([&] { return done.load() == 4; }, 120000));
    station.Stop();
    QVERIFY(ended.wait(60000));

    // Each connection by its serial: how often it was written, and what it was left out as.
    QMap<QString, int> updated;
    QMap<QString, QString> leftOut;
    QMap<QString, int> failed;
    for (const StationChange &c : changes) {
        if (c.state == StationState::Updated)
            ++updated[c.serial];
        if (c.state == StationState::UpToDate || c.state == StationState::NewerThanPackage)
            leftOut[c.serial] = c.reason;
        if (c.state == StationState::Failed)
            ++failed[c.serial];
    }
    for (int port = 0; port < 4; ++port) {
        for (int k = 0; k < 3; ++k) {
            const QString serial = QStringLiteral("0.0.%1.%2").arg(port + 1).arg(k + 1);
            const Kind kind = kinds[port][k];
            const bool written = kind == Kind::Older || kind == Kind::MainCut;
            QCOMPARE(updated.value(serial), written ? 1 : 0);
            QCOMPARE(leftOut.value(serial), kind == Kind::UpToDate ? QStringLiteral("up_to_date")
                                            : kind == Kind::Newer  ? QStringLiteral("newer_than_package")
                                                                   : QString());
            QCOMPARE(failed.value(serial), kind == Kind::MainCut ? 1 : 0);
        }
    }
    // Nine updates written, the one cut short, and the recovery that healed it.
    QCOMPARE(lines.size(), 11);
    int attempts = 0;
    for (const QJsonObject &line : lines)
        attempts += line.contains("attempt") ? 1 : 0;
    QCOMPARE(attempts, 2);
    for (int port = 0; port < 4; ++port)
        QCOMPARE(station.states().value(port).state, StationState::Stopped);
}

QTEST_GUILESS_MAIN(StationTest)
#include "tst_station.moc"
