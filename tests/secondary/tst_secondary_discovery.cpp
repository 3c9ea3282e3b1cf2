// Searching one port for a panel whose secondary processor needs repair.
#include <QtTest>

#include "LinkFixture.h"
#include "PortProgramming.h"

using namespace orv;
using namespace orv::test;

namespace {
// Runs FindSingleSecondary on one port in seven setups and checks that it returns false in every
// one, while it leaves behind a caption, label colours, help codes and a port record. Each data
// row picks a simulated panel, a port that stays silent, or a port that is absent. For a panel,
// three things shape the outcome: the secondary code it reports, whether its secondary answers,
// and one frame it may ignore. Two record fields are preset before the search so the test can tell
// which fields the search rewrites.
constexpr int Port = 6;
enum class Setup { Panel, SilentPort, NoPort };
} // namespace

class SecondaryDiscovery : public QObject {
    Q_OBJECT
private slots:
    void captions_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QList<int>>("secCode"); // what the panel reports
        QTest::addColumn<bool>("secondaryAnswers");
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("selectable"); // black on green
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<QString>("settings");

        const QString head = QStringLiteral("Panel is Orvanta 5160\r\nMain code = 3.17\r\n");
        QTest::newRow("code 0.0, secondary answers")
            << int(Setup::Panel) << QList<int>{0, 0} << true << "" << head + "Sec found" << true << QList<int>()
            << "38400,n,8,2";
        QTest::newRow("code 0.0, secondary silent")
            << int(Setup::Panel) << QList<int>{0, 0} << false << "" << head + "No Sec found\r\nSer. unknown" << false
            << QList<int>() << "38400,n,8,2";
        // The panel ignores FFFB06, so the caption stops after the main code and help 6 is
        // reported, even though the secondary would answer.
        QTest::newRow("code 0.0, link not acknowledged")
            << int(Setup::Panel) << QList<int>{0, 0} << true << "FFFB06" << head << false << QList<int>{6}
            << "38400,n,8,2";
        // Any nonzero secondary code makes secondaryPresent true in captions(); such panels end at
        // 9600 rather than 38400 and are never selectable.
        QTest::newRow("code 2.5") << int(Setup::Panel) << QList<int>{2, 5} << true << "" << head << false << QList<int>()
                                  << "9600,n,8,2";
        QTest::newRow("code 0.3") << int(Setup::Panel) << QList<int>{0, 3} << true << "" << head << false << QList<int>()
                                  << "9600,n,8,2";
        // With no panel at all the caption stands alone, without the model and main code head, and
        // no help is reported.
        QTest::newRow("nothing answers") << int(Setup::SilentPort) << QList<int>{0, 0} << false << ""
                                         << "No Orvanta panel found" << false << QList<int>() << "";
        QTest::newRow("no port") << int(Setup::NoPort) << QList<int>{0, 0} << false << "" << "No Port" << false
                                 << QList<int>() << "";
    }
    void captions()
    {
        QFETCH(int, setup);
        QFETCH(QList<int>, secCode);
        // Not a column of its own: in these rows a secondary code of 0.0 means the simulated panel
        // has no secondary.
        const bool secondaryPresent = secCode != QList<int>{0, 0};
        QFETCH(bool, secondaryAnswers);
        QFETCH(QString, silentTo);
        QFETCH(QString, caption);
        QFETCH(bool, selectable);
        QFETCH(QList<int>, helps);
        QFETCH(QString, settings);

        LinkFixture f;
        std::shared_ptr<sim::PanelModel> panel;
        if (setup == int(Setup::Panel)) {
            sim::PanelConfig c = QuickPanel();
            c.secCode = {Byte(secCode[0]), Byte(secCode[1])};
            c.secondaryPresent = secondaryPresent;
            c.secondaryAnswers = secondaryAnswers;
            // An empty string adds no fault.
            if (!silentTo.isEmpty())
                c.faults.silentTo << silentTo;
            panel = f.addPanel(Port, c);
        } else {
            // With no panel added, the rack port is set either to answer nothing or not to exist.
            f.rack.setKind(Port, setup == int(Setup::SilentPort) ? sim::PortKind::Silent : sim::PortKind::Absent);
        }
        OrvantasLinkControl &link = f.startWithProgressHidden();
        PortRecord &rec = f.session.PortRecords[Port];
        rec.SecCodeMajor = 7; // never written here
        // Preset so the checks below can show that the search leaves it as it is.
        rec.Serial = {1, 2, 3, 4};

        // The search returns false in every row, including the one whose caption reads Sec found,
        // so the checks after it carry the test.
        QCOMPARE(PortProgramming(link).FindSingleSecondary(Port), false);
        QCOMPARE(f.label(Port).caption, caption);
        QCOMPARE(f.label(Port).foreColor, selectable ? Colour::Black : Colour::ButtonText);
        QCOMPARE(f.label(Port).backColor, selectable ? Colour::Green : Colour::ButtonFace);
        QCOMPARE(f.helps, helps);
        // In every setup, found or not, the command frame ends disabled and the port closed.
        QVERIFY(!link.commFrameEnabled());
        QVERIFY(!link.port(Port).isOpen());
        QCOMPARE(rec.SecCodeMajor, Integer(7));
        if (panel) {
            // Settings are stored padded with spaces to 16 characters, so 9600,n,8,2 gains six
            // spaces and 38400,n,8,2 gains five.
            QCOMPARE(rec.Settings, settings.leftJustified(16, QLatin1Char(' ')));
            // CommPort counts from 1, so port index 6 is stored as 7.
            QCOMPARE(rec.CommPort, Integer(Port + 1));
            QCOMPARE(rec.PanelType, Integer(0));
            QCOMPARE(rec.MainCodeMinor, Integer(17));
            QVERIFY(rec.Identified);
            QCOMPARE(rec.Serial, (std::array<Integer, 4>{1, 2, 3, 4})); // a valid reply keeps it
            QCOMPARE(panel->log().last(), QStringLiteral("FF44BD"));
            if (secondaryPresent) // no command frame but the final restart
                QCOMPARE(panel->log(), QStringList({"ORVSETUP", "FF44BD"}));
        } else {
            // Without a panel the type stays -1, and NoPort is set only for the absent port, not
            // the silent one.
            QCOMPARE(rec.PanelType, Integer(-1));
            QCOMPARE(rec.NoPort, setup == int(Setup::NoPort));
        }
    }
};

QTEST_GUILESS_MAIN(SecondaryDiscovery)
#include "tst_secondary_discovery.moc"
