// The simulated panel itself: what it answers, what it stores, how its faults behave.
#include <QtTest>

#include "ControlCommand.h"
#include "InProcessPort.h"
#include "PanelModel.h"
#include "PanelSetup.h"
#include "PtyTransport.h"
#include "VirtualClock.h"

using namespace orv;
using namespace orv::sim;

namespace {
// The command setting, at which the panel hears command frames and bootloader words; each receive
// call is given it as the tool's current line setting.
const QString Cmd = QStringLiteral("38400,n,8,2");
QByteArray hex(const char *text)
{
    // The blanks between byte pairs are removed before the text is turned into raw bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
QByteArray mainBlock(int address, char fill)
{
    // The block is two address bytes (high first), 128 fill bytes and a check byte that brings all
    // 131 bytes to 1 modulo 256. For address 0x80 and fill 1 the sum is 0x80 + 128 = 256, so the
    // check byte is 1 − 256, which is 0x01 as a byte.
    QByteArray f;
    f.append(char(address >> 8));
    f.append(char(address & 0xFF));
    f.append(QByteArray(128, fill));
    int sum = 0;
    for (char c : f)
        sum += Byte(c);
    f.append(char(Byte(1 - sum)));
    return f;
}
// 55 + escaped logical bytes of a secondary block.
QByteArray secondaryFrame(int wordAddress, const QByteArray &data16)
{
    // Unlike mainBlock, the word address goes low byte first. Then come the 16 data bytes and a
    // check byte that brings the logical bytes to 255 modulo 256.
    QByteArray logical;
    logical.append(char(wordAddress & 0xFF));
    logical.append(char(wordAddress >> 8));
    logical.append(data16);
    int sum = 0;
    for (char c : logical)
        sum += Byte(c);
    logical.append(char(Byte(255 - sum)));
    // A 0x55 lead byte comes first. 0xFE and 0xFF are each sent as two bytes, FE FD and FE FE, so
    // a bare 0xFF never appears in the frame.
    QByteArray wire(1, 0x55);
    for (char c : logical) {
        if (Byte(c) == 0xFE)
            wire.append(hex("FE FD"));
        else if (Byte(c) == 0xFF)
            wire.append(hex("FE FE"));
        else
            wire.append(c);
    }
    return wire;
}
PanelConfig panelAt(const char *setting)
{
    // The fields appear in the identification reply in this order: 01, 03 11, 02 05, 00 00 00 2A.
    // The check byte BB brings those ten bytes to 0x46 + 0xBB = 0x101.
    PanelConfig c;
    c.type = 1;
    c.mainCode = {3, 17};
    c.secCode = {2, 5};
    c.serial = {0, 0, 0, 42};
    c.lineSetting = QString::fromLatin1(setting);
    return c;
}
// Two panels to put on a cable in turn: "A" as panelAt() makes it, "B" an Orvanta 5121 with another serial.
PanelConfig cablePanel(const QString &name)
{
    PanelConfig c = panelAt("38400,n,8,2");
    // B's reply is 0D 03 12 02 06 00 00 12 67 5E: type 13, codes 3.18 and 2.6, and serial
    // 0.0.18.103. By the same rule its check byte is 1 − 163 modulo 256 = 0x5E.
    if (name == QLatin1String("B")) {
        c.type = 13;
        c.mainCode = {3, 18};
        c.secCode = {2, 6};
        c.serial = {0, 0, 18, 103};
    }
    return c;
}
} // namespace

class PanelSim : public QObject {
    Q_OBJECT
private slots:
    void identification_data()
    {
        QTest::addColumn<QString>("panelSetting");
        QTest::addColumn<QString>("toolSetting");
        QTest::addColumn<bool>("answers");
        // The panel answers only at its own setting, also when that setting arrives in the
        // record's blank-padded form. Another parity, another speed or the command setting gets
        // nothing.
        QTest::newRow("own setting") << "9600,e,8,2" << "9600,e,8,2" << true;
        QTest::newRow("record form of it") << "9600,e,8,2" << "9600,e,8,2      " << true;
        QTest::newRow("other parity") << "9600,e,8,2" << "9600,o,8,2" << false;
        QTest::newRow("other speed") << "9600,e,8,2" << "19200,e,8,2" << false;
        QTest::newRow("command setting is not its own") << "9600,e,8,2" << "38400,n,8,2" << false;
    }
    void identification()
    {
        QFETCH(QString, panelSetting);
        QFETCH(QString, toolSetting);
        QFETCH(bool, answers);
        PanelModel panel(panelAt(panelSetting.toLatin1().constData()));
        // Two stray bytes come before the request, and the panel still finds it.
        const QByteArray reply = panel.receive(QByteArrayLiteral("xxORVSETUP"), toolSetting);
        QCOMPARE(reply, answers ? hex("01 03 11 02 05 00 00 00 2A BB") : QByteArray());
    }

    void faultyIdentification_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("reply");
        // Each fault changes the good reply by one byte: the check byte dropped, a 00 appended, or
        // the check byte one lower at BA.
        QTest::newRow("short") << int(IdReply::Short) << hex("01 03 11 02 05 00 00 00 2A");
        QTest::newRow("long") << int(IdReply::Long) << hex("01 03 11 02 05 00 00 00 2A BB 00");
        QTest::newRow("corrupt") << int(IdReply::Corrupt) << hex("01 03 11 02 05 00 00 00 2A BA");
    }
    void faultyIdentification()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, reply);
        PanelConfig c = panelAt("38400,n,8,2");
        c.faults.idReply = IdReply(kind);
        PanelModel panel(c);
        QCOMPARE(panel.receive(QByteArrayLiteral("ORVSETUP"), Cmd), reply);
    }

    void commandFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("mode");
        // A valid frame is FF, a code and a check byte, with code plus check equal to 0x101, and
        // is answered with F0. A check byte off by one, or an unknown code with a matching check
        // byte as in FF 01 00, gets no answer and leaves the mode alone.
        QTest::newRow("restart") << hex("FF 44 BD") << hex("F0") << int(PanelModel::Mode::Running);
        QTest::newRow("pass-through") << hex("FF FC 05") << hex("F0") << int(PanelModel::Mode::PassThrough);
        QTest::newRow("pass-through, emergency") << hex("FF FB 06") << hex("F0") << int(PanelModel::Mode::PassThrough);
        QTest::newRow("program mode") << hex("FF 33 CE") << hex("F0") << int(PanelModel::Mode::Bootloader);
        // Neither 13 nor the FF 00 after it starts a valid frame, since 00 plus the following FF
        // is only 0xFF. The panel still acts on the FF 33 CE that follows.
        QTest::newRow("garbage first") << hex("13 FF 00 FF 33 CE") << hex("F0") << int(PanelModel::Mode::Bootloader);
        QTest::newRow("bad check byte") << hex("FF 33 CD") << QByteArray() << int(PanelModel::Mode::Running);
        QTest::newRow("unknown code") << hex("FF 01 00") << QByteArray() << int(PanelModel::Mode::Running);
    }
    void commandFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, reply);
        QFETCH(int, mode);
        PanelModel panel(panelAt("9600,n,8,2"));
        QCOMPARE(panel.receive(bytes, Cmd), reply);
        QCOMPARE(int(panel.mode()), mode);
        // At its identification setting the panel hears no command frame, whatever its mode.
        QVERIFY(panel.receive(hex("FF 44 BD"), QStringLiteral("9600,n,8,2")).isEmpty());
        // The mode set by the first frame must survive, so a restart heard at the identification
        // setting would show here as Running.
        QCOMPARE(int(panel.mode()), mode);
    }

    void bootloaderDownload()
    {
        PanelConfig c = panelAt("9600,n,8,2");
        // These codes replace 3.17 and 2.5 only after the download, the secondary reset and a
        // restart have all happened, as the identity checks below show.
        c.codesAfterUpdate = PanelCodes{{3, 18}, {2, 6}};
        PanelModel panel(c);
        QCOMPARE(panel.receive(hex("FF 33 CE"), Cmd), hex("F0"));
        // 101 wake-up bytes of 0xFF get no reply.
        QCOMPARE(panel.receive(QByteArray(101, char(0xFF)), Cmd), QByteArray()); // wake-up bytes
        QCOMPARE(panel.receive("STRT", Cmd), hex("F0"));
        // Blocks go from the top address 0x3D80 down to 0 in steps of 128, which is 124 blocks
        // since 0x3D80 is 123 × 128. Each block is announced by BLOK and filled with its own
        // index, address >> 7.
        for (int address = 0x3D80; address >= 0; address -= 128) {
            QCOMPARE(panel.receive("BLOK", Cmd), hex("F0"));
            QCOMPARE(panel.receive(mainBlock(address, char(address >> 7)), Cmd), hex("F0"));
        }
        QCOMPARE(panel.mainBlocksAccepted(), 124);
        // The top block's bytes hold its index, 123. 0x3E00, just past its end, keeps 0xFF.
        QCOMPARE(Byte(panel.mainMemory()[0x3D80]), Byte(0x3D80 >> 7));
        QCOMPARE(Byte(panel.mainMemory()[0x3E00]), Byte(0xFF)); // never written
        QCOMPARE(panel.receive("REST", Cmd), hex("F0"));
        QCOMPARE(panel.mode(), PanelModel::Mode::Running);
        // still the old identity until the secondary is reset and the panel restarted
        QCOMPARE(panel.receive("ORVSETUP", QStringLiteral("9600,n,8,2")).mid(1, 4), hex("03 11 02 05"));

        QCOMPARE(panel.receive(hex("FF FC 05"), Cmd), hex("F0"));
        // The check byte is 255 − (0x10 + 0xFE + 0xFF) = 0xF2 modulo 256, and the two data bytes
        // FE FF go on the wire escaped as FE FD FE FE.
        const QByteArray frame = secondaryFrame(0x0010, hex("FE FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
        QCOMPARE(frame, hex("55 10 00 FE FD FE FE 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F2"));
        // A separate 00 afterwards fetches 3C, the answer secondaryFaults expects when the block
        // is not refused.
        QCOMPARE(panel.receive(frame, Cmd), frame); // echoed
        QCOMPARE(panel.receive(hex("00"), Cmd), hex("3C"));
        // The stored block is keyed by word address and holds the unescaped data.
        QCOMPARE(panel.secondaryBlocks().value(0x0010), hex("FE FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
        QByteArray resetAnswer = panel.receive(hex("15"), Cmd); // then 10 ms, then EA 00 00
        resetAnswer += panel.receive(hex("EA"), Cmd);
        resetAnswer += panel.receive(hex("00 00"), Cmd);
        // Sent in three pieces, the reset gives 15 EA 00 3C in all, the same answer
        // secondaryFaults gets by sending the four bytes at once.
        QCOMPARE(resetAnswer, hex("15 EA 00 3C"));
        QCOMPARE(panel.receive("ORVSETUP", Cmd).size(), 10); // leaves the pass-through
        QCOMPARE(panel.mode(), PanelModel::Mode::Running);
        // The new codes are not in force after the secondary reset alone; updated() turns true
        // only with the restart frame that follows.
        QVERIFY(!panel.updated());
        QCOMPARE(panel.receive(hex("FF 44 BD"), Cmd), hex("F0"));
        QVERIFY(panel.updated());
        QCOMPARE(panel.receive("ORVSETUP", QStringLiteral("9600,n,8,2")).mid(1, 4), hex("03 12 02 06"));
    }

    void badFramesAreRefused()
    {
        PanelConfig c = panelAt("9600,n,8,2");
        c.stuckInBootloader = true;
        PanelModel panel(c);
        QVERIFY(panel.receive("ORVSETUP", QStringLiteral("9600,n,8,2")).isEmpty()); // stuck: bootloader only
        QVERIFY(panel.receive(hex("FF 44 BD"), Cmd).isEmpty());
        // The stuck panel takes BLOK at once, without the STRT a normal download sends first.
        QCOMPARE(panel.receive("BLOK", Cmd), hex("F0"));
        QByteArray bad = mainBlock(0, 0);
        // Byte 130 is the check byte, so raising it by one breaks the sum: the block is answered
        // with 0F and not counted.
        bad[130] = char(Byte(bad[130]) + 1);
        QCOMPARE(panel.receive(bad, Cmd), hex("0F"));
        QCOMPARE(panel.mainBlocksAccepted(), 0);
        // REST is acknowledged, but with no block accepted the panel stays in the bootloader.
        QCOMPARE(panel.receive("REST", Cmd), hex("F0"));
        QCOMPARE(panel.mode(), PanelModel::Mode::Bootloader); // nothing to boot

        // The answer to the pass-through frame is not checked. STRT still being acknowledged
        // afterwards shows the panel is still taking bootloader words.
        panel.receive(hex("FF FC 05"), Cmd);
        QCOMPARE(panel.receive("STRT", Cmd), hex("F0"));
    }

    void secondaryFaults_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("refuseAfter");
        QTest::addColumn<QByteArray>("blockAnswer");
        QTest::addColumn<QByteArray>("resetAnswer");
        // refuseSecondaryBlocksAfter −1 lets every block through, while 0 refuses from the first,
        // answering C3 instead of 3C; the reset answer is unaffected. With no secondary answering,
        // nothing comes back, not even the echo.
        QTest::newRow("answers") << true << -1 << hex("3C") << hex("15 EA 00 3C");
        QTest::newRow("refuses blocks") << true << 0 << hex("C3") << hex("15 EA 00 3C");
        QTest::newRow("no secondary") << false << -1 << QByteArray() << QByteArray();
    }
    void secondaryFaults()
    {
        QFETCH(bool, answers);
        QFETCH(int, refuseAfter);
        QFETCH(QByteArray, blockAnswer);
        QFETCH(QByteArray, resetAnswer);
        PanelConfig c = panelAt("38400,n,8,2");
        c.secondaryAnswers = answers;
        c.faults.refuseSecondaryBlocksAfter = refuseAfter;
        PanelModel panel(c);
        panel.receive(hex("FF FB 06"), Cmd);
        const QByteArray frame = secondaryFrame(0x0123, hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
        // The 20 bytes are the lead, two address bytes, 16 data bytes and the check byte 0x63,
        // which is 255 − (0x23 + 0x01 + 120); none of them needs escaping.
        QCOMPARE(frame.size(), 20);
        QCOMPARE(panel.receive(frame, Cmd), answers ? frame : QByteArray());
        QCOMPARE(panel.receive(hex("00"), Cmd), blockAnswer);
        QCOMPARE(panel.receive(hex("15 EA 00 00"), Cmd), resetAnswer);
    }

    // A device behind a COM number as a test changes it while a port made by the rack's factory is
    // in use: steps "attach A|B", "detach", "unplug", "plug"; "open" opens the port and "ask" sends
    // "ORVSETUP" without letting time pass. Then the port is opened if it is not, asked for the
    // panel's identity if it opened, and given 100 ms to answer.
    void deviceChanges_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("wakes");
        // a and b are the identification replies of cable panels A and B.
        const QByteArray a = hex("01 03 11 02 05 00 00 00 2A BB");
        const QByteArray b = hex("0D 03 12 02 06 00 00 12 67 5E");
        // Opening while unplugged fails as a missing file, and losing the device under an open
        // port fails as an input/output error. Both failures carry the "absent" prefix.
        const QString missing = QStringLiteral("absent: No such file or directory");
        const QString gone = QStringLiteral("absent: Input/output error");
        QTest::newRow("nothing attached") << QStringList{} << true << "" << QByteArray() << 0;
        QTest::newRow("attached") << QStringList{"attach A"} << true << "" << a << 1;
        QTest::newRow("detached") << QStringList{"attach A", "detach"} << true << "" << QByteArray() << 0;
        QTest::newRow("another panel in its place") << QStringList{"attach A", "attach B"} << true << "" << b << 1;
        QTest::newRow("another panel after a detach") << QStringList{"attach A", "detach", "attach B"} << true << "" << b << 1;
        QTest::newRow("unplugged") << QStringList{"attach A", "unplug"} << false << missing << QByteArray() << 0;
        QTest::newRow("plugged again") << QStringList{"attach A", "unplug", "plug"} << true << "" << a << 1;
        QTest::newRow("attached while unplugged") << QStringList{"unplug", "attach B"} << false << missing << QByteArray() << 0;
        QTest::newRow("attached while unplugged, then plugged") << QStringList{"unplug", "attach B", "plug"} << true << "" << b << 1;
        // Attaching B under an open port makes the next request reach B. A detach while an answer
        // is on the way drops that answer. An unplug kills the open port and wakes the reader once
        // with nothing to read, and plugging back in does not revive that opening.
        QTest::newRow("open, another panel attached") << QStringList{"attach A", "open", "attach B"} << true << "" << b << 1;
        QTest::newRow("open, detached with an answer on the way")
            << QStringList{"attach A", "open", "ask", "detach"} << true << "" << QByteArray() << 0;
        QTest::newRow("open, unplugged") << QStringList{"attach A", "open", "unplug"} << false << gone << QByteArray() << 1;
        QTest::newRow("open, unplugged with an answer on the way")
            << QStringList{"attach A", "open", "ask", "unplug"} << false << gone << QByteArray() << 1;
        QTest::newRow("open, unplugged and plugged again: that opening stays dead")
            << QStringList{"attach A", "open", "unplug", "plug"} << false << gone << QByteArray() << 1;
    }
    void deviceChanges()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, open);
        QFETCH(QString, failure);
        QFETCH(QByteArray, reply);
        QFETCH(int, wakes);
        VirtualClock clock;
        PanelRack rack(PortKind::Absent, clock);
        // The device and the port come from the same rack slot, 2, so the steps on the device
        // change what the port reaches. setCommPort(3) is what names the port sim:COM3.
        const std::shared_ptr<SerialDevice> device = rack.device(2);
        const std::unique_ptr<SerialPort> port = rack.factory()(2);
        port->setCommPort(3);
        port->setSettings(Cmd);
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("attach ")))
                device->attach(cablePanel(step.mid(7)));
            else if (step == QLatin1String("detach"))
                device->detach();
            else if (step == QLatin1String("unplug"))
                device->unplug();
            else if (step == QLatin1String("plug"))
                device->plug();
            else if (step == QLatin1String("open"))
                port->open();
            else if (step == QLatin1String("ask"))
                port->write(QByteArrayLiteral("ORVSETUP"));
            else
                QFAIL(qPrintable(step));
        }
        // The spy is made after the steps, so only wake-ups from the final 100 ms are counted. An
        // "ask" step lets no time pass, so any answer to it also arrives then.
        QSignalSpy arrivals(port.get(), &SerialPort::bytesArrived);
        if (!port->isOpen())
            port->open();
        // A request goes out, and simulated time moves on, only on an open port; a failed open
        // leaves nothing to read.
        if (port->isOpen()) {
            port->write(QByteArrayLiteral("ORVSETUP"));
            clock.advance(100);
        }
        QCOMPARE(port->isOpen(), open);
        QCOMPARE(port->openFailure(), failure);
        QCOMPARE(port->readAll(), reply);
        QCOMPARE(int(arrivals.count()), wakes);
        QCOMPARE(port->deviceName(), QStringLiteral("sim:COM3")); // a device that is gone keeps its name
    }

    void pullAway()
    {
        PanelConfig c = panelAt("38400,n,8,2");
        // The panel goes away after its first main block: that block gets no answer, and later
        // words get none either.
        c.faults.pullAfterMainBlocks = 1;
        PanelModel panel(c);
        panel.receive(hex("FF 33 CE"), Cmd);
        panel.receive("BLOK", Cmd);
        QVERIFY(panel.receive(mainBlock(0x80, 1), Cmd).isEmpty());
        QVERIFY(panel.pulledAway());
        QVERIFY(panel.receive("STRT", Cmd).isEmpty());
    }

    // A pulled pseudo-terminal's device is gone, and its number is not handed to the next one while
    // the transport lives: a tool retrying the old path must never reach another program's panel.
    void pulledTerminalKeepsItsNumber()
    {
        PtyTransport first(std::make_shared<PanelModel>(panelAt("38400,n,8,2")));
        QVERIFY(first.start());
        const QString path = first.devicePath();
        first.pullAway();
        QVERIFY(!QFile::exists(path));
        // The second transport starts while the first still exists, so a number handed on again
        // would show up as the same path.
        PtyTransport next(std::make_shared<PanelModel>(panelAt("38400,n,8,2")));
        QVERIFY(next.start());
        QVERIFY2(next.devicePath() != path, qPrintable(path));
    }

    // Simulated time: actions run in the order of their times (ties in the order given), a wait
    // stops at its deadline when nothing falls due before it, and an action whose receiver is
    // gone is dropped.
    void virtualClock()
    {
        VirtualClock clock;
        const qint64 start = clock.nowMs();
        QStringList ran;
        QObject keep;
        auto gone = std::make_unique<QObject>();
        clock.singleShot(30, &keep, [&] { ran << QStringLiteral("b@%1").arg(clock.nowMs() - start); });
        clock.singleShot(10, &keep, [&] { ran << QStringLiteral("a@%1").arg(clock.nowMs() - start); });
        clock.singleShot(30, &keep, [&] { ran << QStringLiteral("c@%1").arg(clock.nowMs() - start); });
        // This action is scheduled on an object deleted before any time passes, so it must never
        // run.
        clock.singleShot(20, gone.get(), [&] { ran << QStringLiteral("gone"); });
        gone.reset();

        clock.pumpUntil(clock.nowNs() + 5'000'000);
        QCOMPARE(clock.nowMs() - start, 5);
        QVERIFY(ran.isEmpty());
        clock.pumpUntil(clock.nowNs() + 100'000'000); // wakes at the first action, not the deadline
        QCOMPARE(ran, QStringList({"a@10"}));
        // advance moves the clock from 10 to 110 ms and runs b and c at 30 ms in the order they
        // were scheduled. The action at 20 ms was dropped.
        clock.advance(100);
        QCOMPARE(ran, QStringList({"a@10", "b@30", "c@30"}));
        QCOMPARE(clock.nowMs() - start, 110);
    }

    void setupKeys_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("ok");
        // Keys are separated by semicolons. Names are upper-cased, so silent=strt puts "STRT" in
        // silentTo and quiet-from=blok#62 gives "BLOK" with count 62.
        QTest::newRow("full") << "com=3;type=13;main=3.17;sec=0.0;serial=1.2.3.4;setting=38400,o,8,2;secondary=no;"
                                 "answers=yes;stuck=no;after=3.18/2.6;silent=strt,FF44BD;id=long;garbage=55AA"
                              << true;
        // The rows below are refused for: an unknown key, a code with no minor part, parity x, a
        // COM number above 16, an odd number of hex digits, and a quiet-from count of 0.
        QTest::newRow("unknown key") << "colour=red" << false;
        QTest::newRow("bad code") << "main=3" << false;
        QTest::newRow("bad setting") << "setting=38400,x,8,2" << false;
        QTest::newRow("COM 17") << "com=17" << false;
        QTest::newRow("odd hex") << "garbage=5" << false;
        QTest::newRow("late, quiet, new main code") << "late=rest;quiet-from=blok#62;main-after-rest=yes;type-after=14"
                                                    << true;
        QTest::newRow("quiet from the 0th") << "quiet-from=BLOK#0" << false;
    }
    void setupKeys()
    {
        QFETCH(QString, option);
        QFETCH(bool, ok);
        PanelEntry entry;
        QString error;
        QCOMPARE(ParsePanelOption(option, entry, &error), ok);
        // The error text is set exactly when parsing fails.
        QCOMPARE(error.isEmpty(), ok);
        // Fields are inspected for two rows only; the other rows check just the outcome.
        if (QTest::currentDataTag() == QByteArray("late, quiet, new main code")) {
            QVERIFY(entry.config.faults.lateAnswerTo.contains(QStringLiteral("REST")));
            QCOMPARE(entry.config.faults.quietFrom, QStringLiteral("BLOK"));
            QCOMPARE(entry.config.faults.quietFromCount, 62);
            QVERIFY(entry.config.mainCodeAfterRest);
            QCOMPARE(entry.config.typeAfterDownload, std::optional<Byte>(14));
        }
        if (QTest::currentDataTag() != QByteArray("full"))
            return;
        QCOMPARE(entry.com, 3);
        QCOMPARE(entry.config.type, Byte(13));
        QCOMPARE(entry.config.lineSetting, QStringLiteral("38400,o,8,2"));
        QVERIFY(!entry.config.secondaryPresent);
        QVERIFY(entry.config.codesAfterUpdate.has_value());
        QVERIFY(entry.config.faults.silentTo.contains(QStringLiteral("STRT")));
        QCOMPARE(entry.config.faults.idReply, IdReply::Long);
        QCOMPARE(entry.config.faults.garbageBeforeIdentity, hex("55 AA"));
    }

    // Lines of the program's control channel; an attach's panel keys are those of --panel.
    void controlCommands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("verb");
        QTest::addColumn<int>("com");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("serial");
        using V = ControlCommand::Verb;
        QTest::newRow("attach with the keys of --panel")
            << "attach COM3 type=1;main=3.17;sec=2.5;serial=0.0.0.42" << "" << int(V::Attach) << 3 << 1 << "3.17/2.5" << "0.0.0.42";
        // Keys may be separated by blanks as well as semicolons. model=5121 becomes type 13, and
        // serial=4711 is split as 18 × 256 + 103 into 0.0.18.103.
        QTest::newRow("attach, blank separated, by model, a whole serial")
            << "attach COM3 model=5121 serial=4711 main=3.18 sec=2.6" << "" << int(V::Attach) << 3 << 13 << "3.18/2.6" << "0.0.18.103";
        // With no other keys, an attach gets type 0 and codes 1.0 and 1.0. 4294967295, 2^32 − 1,
        // fills all four serial bytes with 255, and one more is refused.
        QTest::newRow("attach, the largest serial") << "attach com16 serial=4294967295" << "" << int(V::Attach) << 16 << 0
                                                    << "1.0/1.0" << "255.255.255.255";
        QTest::newRow("detach") << "detach COM3" << "" << int(V::Detach) << 3 << 0 << "" << "";
        // Verb and port name are read in any case, surrounding blanks are ignored, and ports run
        // from COM1 to COM16.
        QTest::newRow("unplug, any case") << "UNPLUG com1" << "" << int(V::Unplug) << 1 << 0 << "" << "";
        QTest::newRow("plug, blanks around") << "  plug   COM16 " << "" << int(V::Plug) << 16 << 0 << "" << "";
        QTest::newRow("empty") << "" << "no command" << 0 << 0 << 0 << "" << "";
        QTest::newRow("unknown command") << "shake COM3" << "unknown command: shake (attach, detach, unplug or plug)" << 0 << 0
                                         << 0 << "" << "";
        QTest::newRow("no port") << "detach" << "detach needs a port COM1..COM16" << 0 << 0 << 0 << "" << "";
        QTest::newRow("COM17") << "unplug COM17" << "unplug needs a port COM1..COM16" << 0 << 0 << 0 << "" << "";
        QTest::newRow("COM0") << "plug COM0" << "plug needs a port COM1..COM16" << 0 << 0 << 0 << "" << "";
        QTest::newRow("more than the port") << "detach COM3 now" << "detach takes only the port" << 0 << 0 << 0 << "" << "";
        QTest::newRow("com among the keys") << "attach COM3 com=4" << "the port is named after attach, not by com=" << 0 << 0
                                            << 0 << "" << "";
        QTest::newRow("no such model") << "attach COM3 model=5999" << "bad value for model: 5999" << 0 << 0 << 0 << "" << "";
        QTest::newRow("serial too large") << "attach COM3 serial=4294967296" << "bad value for serial: 4294967296" << 0 << 0
                                          << 0 << "" << "";
        QTest::newRow("key without value") << "attach COM3 main" << "expected key=value: main" << 0 << 0 << 0 << "" << "";
    }
    void controlCommands()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        QFETCH(int, verb);
        QFETCH(int, com);
        QFETCH(int, type);
        QFETCH(QString, codes);
        QFETCH(QString, serial);
        ControlCommand command;
        QString why;
        // Parsing must succeed exactly when the row has no error text, and why must then equal
        // that text.
        QCOMPARE(ParseControlCommand(line, command, &why), error.isEmpty());
        QCOMPARE(why, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(int(command.verb), verb);
        QCOMPARE(command.com, com);
        // Type, codes and serial are compared for attach only.
        if (command.verb != ControlCommand::Verb::Attach)
            return;
        const PanelConfig &p = command.panel;
        QCOMPARE(int(p.type), type);
        QCOMPARE(QStringLiteral("%1.%2/%3.%4").arg(p.mainCode[0]).arg(p.mainCode[1]).arg(p.secCode[0]).arg(p.secCode[1]),
                 codes);
        QCOMPARE(QStringLiteral("%1.%2.%3.%4").arg(p.serial[0]).arg(p.serial[1]).arg(p.serial[2]).arg(p.serial[3]), serial);
    }

    void setupJson()
    {
        QList<PanelEntry> entries;
        QString error;
        // The first entry names no com, and the second takes COM1 explicitly.
        QVERIFY2(ParsePanelJson(R"({"panels": [{"type": 2, "setting": "9600,n,8,2", "stuck": true},
                                               {"com": 1, "silent": ["REST"]}]})",
                                entries, &error),
                 qPrintable(error));
        // The entry without a com ends up on COM2, beside the second entry's COM1.
        QVERIFY(AssignComNumbers(entries, &error));
        QCOMPARE(entries[0].com, 2);
        QCOMPARE(entries[1].com, 1);
        QVERIFY(entries[0].config.stuckInBootloader);
        QVERIFY(entries[1].config.faults.silentTo.contains(QStringLiteral("REST")));
        // Text that is not JSON is refused.
        QVERIFY(!ParsePanelJson("{not json", entries, &error));
        entries = {PanelEntry{}, PanelEntry{}};
        // Two entries on the same COM number make the assignment fail.
        entries[0].com = entries[1].com = 4;
        QVERIFY(!AssignComNumbers(entries, &error));
    }
};

QTEST_GUILESS_MAIN(PanelSim)
#include "tst_panelsim.moc"
