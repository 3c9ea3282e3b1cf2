#pragma once
// A simulated Orvanta panel: what a real panel does with the bytes the tool sends it.
//
// Configuration (PanelConfig):
//   type, mainCode, secCode, serial  what the identification reply reports
//   lineSetting        the only setting at which "ORVSETUP" is heard and answered ("38400,e,8,2"...)
//   secondaryPresent   false: the reply carries secondary code 0.0 and serial 0.0.0.0 (main found
//                      no secondary, which keeps the serial number)
//   secondaryAnswers   the secondary processor answers over the pass-through link
//   stuckInBootloader  the main firmware is broken: only the bootloader answers (STRT/BLOK/REST)
//   codesAfterUpdate   codes reported once the update has taken effect (see below); unset: the
//                      panel keeps reporting mainCode and secCode (an update that did not take)
//   mainCodeAfterRest  the new main firmware reports its own main code (and type) as soon as it runs
//                      after "REST" of a complete download; the secondary code follows as below
//   typeAfterDownload  type code reported from the restart after a complete main download on (the
//                      main firmware names the model variant)
//   replyDelayMs       delay before each reply is delivered by the transports (0: next event turn)
//   replySplitMs       > 0: a reply of two or more bytes is delivered in two parts, the second half
//                      this long after the first (a reply split across two reads)
//
// Faults (PanelFaults):
//   silentTo           named commands that get no answer at all: "ORVSETUP", "FF44BD", "FFFC05",
//                      "FFFB06", "FF33CE", "STRT", "BLOK", "REST", "BLOCK" (a main block frame),
//                      "SECRESET" (the secondary reset sequence), "SECBLOCK" (the 00 after a frame)
//   wrongAnswerTo      named commands answered with 00 F0 instead of F0 (SECRESET: five bytes;
//                      SECBLOCK: C3)
//   doubleAnswerTo     named commands answered with F0 00 (an acknowledge plus a stray byte)
//   lateAnswerTo       named commands answered LateAnswerMs later than usual (past the tool's window)
//   quietFrom, quietFromCount   the panel goes quiet (a loose cable) when it hears the
//                      quietFromCount-th command of that name ("ORVSETUP", "BLOK", "SECBLOCK"...,
//                      counted since the panel was made): that command and everything after it get
//                      no answer and change nothing, until the test clears quietFrom
//   silentAfterMainBlocks       after this many main blocks were accepted nothing is answered
//   refuseSecondaryBlocksAfter  once this many secondary blocks were accepted, every further one is refused
//   pullAfterMainBlocks / pullAfterSecondaryBlocks   the panel is pulled off the port (the port vanishes)
//   idReply            Normal, Short (9 bytes), Long (11 bytes), Corrupt (bad check byte)
//   garbageBeforeIdentity       bytes sent just before every identification reply
//   silentOnceUpdated  once the panel reports its new codes it answers nothing (it does not come back)
//   (-1 disables a counter fault)
//
// Update rule: after a complete main download the panel still reports its old identification;
// the new codes (codesAfterUpdate) appear once the secondary was reset after accepting blocks and
// the panel was then restarted (FF 44 BD). A panel stuck in its bootloader boots into the new codes
// straight after "REST" of a complete download.

#include <array>
#include <optional>

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Types.h"

namespace orv::sim {

struct PanelCodes {
    std::array<Byte, 2> mainCode{1, 0};
    std::array<Byte, 2> secCode{1, 0};
};

enum class IdReply { Normal, Short, Long, Corrupt };

struct PanelFaults {
    QSet<QString> silentTo;
    QSet<QString> wrongAnswerTo;
    QSet<QString> doubleAnswerTo;
    QSet<QString> lateAnswerTo;
    QString quietFrom;
    int quietFromCount = 1;
    int silentAfterMainBlocks = -1;
    int refuseSecondaryBlocksAfter = -1;
    int pullAfterMainBlocks = -1;
    int pullAfterSecondaryBlocks = -1;
    IdReply idReply = IdReply::Normal;
    QByteArray garbageBeforeIdentity;
    bool silentOnceUpdated = false;
};

struct PanelConfig {
    Byte type = 0;
    std::array<Byte, 2> mainCode{1, 0};
    std::array<Byte, 2> secCode{1, 0};
    std::array<Byte, 4> serial{0, 0, 0, 1};
    QString lineSetting = QStringLiteral("38400,n,8,2");
    bool secondaryPresent = true;
    bool secondaryAnswers = true;
    bool stuckInBootloader = false;
    std::optional<PanelCodes> codesAfterUpdate;
    bool mainCodeAfterRest = false;
    std::optional<Byte> typeAfterDownload;
    int replyDelayMs = 0;
    int replySplitMs = 0;
    PanelFaults faults;
};

// Speed and parity of a line setting text; data and stop bits are always 8 and 2 here.
struct LineParams {
    int baud = 0;
    char parity = 'n'; // 'n', 'e' or 'o'
    bool valid = false;
    bool operator==(const LineParams &o) const { return baud == o.baud && parity == o.parity && valid == o.valid; }
};
LineParams ParseLineSetting(const QString &text); // tolerant of blanks ("38400,e,8,2     ")

// The ten-byte reply for the given fields, check byte included.
QByteArray IdentificationBytes(Byte type, std::array<Byte, 2> main, std::array<Byte, 2> sec,
                               std::array<Byte, 4> serial);

class PanelModel {
public:
    enum class Mode { Running, Bootloader, PassThrough };

    static constexpr int MainMemorySize = 16384;
    static constexpr int LateAnswerMs = 700;

    explicit PanelModel(PanelConfig config = {});

    // Bytes the tool wrote while its port was set to `lineSetting`; returns what the panel answers.
    QByteArray receive(const QByteArray &bytes, const QString &lineSetting);

    // Bytes answered late (lateAnswerTo) since the last call; the transports deliver them
    // LateAnswerMs after the usual reply.
    QByteArray takeLateReply();

    // Gone quiet (quietFrom) and not yet back.
    bool quiet() const { return m_quiet && !m_config.faults.quietFrom.isEmpty(); }

    // The panel was pulled off its port (fault): it hears and says nothing from then on.
    bool pulledAway() const { return m_pulled; }
    void pullAway() { m_pulled = true; }

    const PanelConfig &config() const { return m_config; }
    PanelConfig &config() { return m_config; }
    Mode mode() const { return m_mode; }

    // What "ORVSETUP" is answered with right now (before faults are applied).
    QByteArray identification() const;

    // ---- Records for tests --------------------------------------------------------------
    const QByteArray &mainMemory() const { return m_mainMemory; }   // FF where never written
    const QMap<int, QByteArray> &secondaryBlocks() const { return m_secBlocks; } // word address -> 16 bytes
    int mainBlocksAccepted() const { return m_mainBlocks; }
    int secondaryBlocksAccepted() const { return m_secBlocksAccepted; }
    QStringList log() const { return m_log; }       // commands heard, by name ("ORVSETUP", "FF44BD", ...)
    const QByteArray &heard() const { return m_heard; } // every byte heard at a setting it understands
    int count(const QString &name) const { return int(m_log.count(name)); }
    bool updated() const { return m_updated; }        // reports codesAfterUpdate now

private:
    void feedRunning(Byte b, QByteArray &out, bool identifyHere, bool commandsHere);
    void feedBootloader(Byte b, QByteArray &out);
    void feedPassThrough(Byte b, QByteArray &out);
    void feedSecondary(Byte b, QByteArray &out);
    void answerIdentity(QByteArray &out);
    void answer(const QString &name, QByteArray &out, Byte good = 0xF0);
    bool hear(const QString &name); // logs a command; false when it gets no answer
    void answerSecondaryBlock(QByteArray &out);
    void restart();
    void restartKeepingCodes();
    void rebootFromBootloader();
    bool silent() const;

    PanelConfig m_config;
    Mode m_mode = Mode::Running;
    bool m_pulled = false;
    bool m_updated = false;
    bool m_mainUpdated = false; // new main firmware running, secondary not yet updated
    bool m_quiet = false;
    QByteArray m_late;

    QByteArray m_window;        // last bytes heard, for the magic and the command frames
    QByteArray m_blockFrame;    // bootloader: bytes of the block frame being received
    bool m_expectBlock = false;
    QSet<int> m_downloadAddresses; // blocks accepted since "STRT"

    // secondary side of the pass-through
    QByteArray m_heldMagic;     // pass-through: a possible "ORVSETUP" held back from the secondary
    enum class SecState { Idle, Frame, Reset1, Reset2, Reset3 } m_secState = SecState::Idle;
    QByteArray m_secFrame;      // logical bytes of the frame being received
    bool m_secEscape = false;
    bool m_secFrameBad = false;
    bool m_secFrameReady = false;
    bool m_secFrameGood = false;
    bool m_secondaryReset = false; // reset after blocks were accepted: new codes at the next restart

    QByteArray m_mainMemory;
    QMap<int, QByteArray> m_secBlocks;
    int m_mainBlocks = 0;
    int m_secBlocksAccepted = 0;
    QStringList m_log;
    QByteArray m_heard;
};

} // namespace orv::sim
