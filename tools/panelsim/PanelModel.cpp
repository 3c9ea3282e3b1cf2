/*
 * Simulates a panel's serial behaviour byte by byte. receive() checks the line setting and passes
 * each byte to the handler of the current mode. Running watches for "ORVSETUP" and for three-byte
 * FF command frames. Bootloader watches for four-letter words and 131-byte block frames written to
 * m_mainMemory. PassThrough forwards bytes to a modelled secondary processor that takes escaped
 * 19-byte frames and a reset sequence. Every recognised request passes through hear(), which logs
 * it and applies the configured faults, and answer() may alter or defer the reply. The codes that
 * identification() reports depend on flags set by completed downloads and restarts.
 */
#include "PanelModel.h"

#include <QSet>

namespace orv::sim {

namespace {

constexpr Byte Ack = 0xF0;
constexpr Byte SecondaryAccept = 0x3C;
constexpr Byte SecondaryRefuse = 0xC3;
constexpr Byte BlockRefuse = 0x0F;
constexpr int MainBlockFrameSize = 131;
constexpr int SecondaryFrameSize = 19;
const QByteArray Magic = QByteArrayLiteral("ORVSETUP");
const LineParams CommandLine{38400, 'n', true};

// The bytes are summed modulo 256. For example, 0xFF and 0x02 give 0x01.
int sumOf(const QByteArray &bytes)
{
    int s = 0;
    for (char c : bytes)
        s += Byte(c);
    return s & 0xFF;
}

// For example, code 0x44 with check 0xBD gives "FF44BD". That pair passes the test in
// feedRunning(), since 0xFF + 0x44 + 0xBD = 0x200.
QString frameName(Byte code, Byte check)
{
    return QStringLiteral("FF%1%2")
        .arg(code, 2, 16, QLatin1Char('0'))
        .arg(check, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

// Four comma-separated fields are expected. The result is valid only with a positive baud rate,
// parity n, e or o, and "8" and "2" in the last two fields; "38400,n,8,2" is valid, while any
// other data or stop field leaves valid false. When a later check fails, fields parsed before it
// may still be set.
LineParams ParseLineSetting(const QString &text)
{
    LineParams p;
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 4)
        return p;
    bool ok = false;
    p.baud = parts[0].trimmed().toInt(&ok);
    const QString parity = parts[1].trimmed().toLower();
    if (!ok || p.baud <= 0 || parity.size() != 1 || !QStringLiteral("neo").contains(parity))
        return p;
    p.parity = parity[0].toLatin1();
    p.valid = parts[2].trimmed() == QLatin1String("8") && parts[3].trimmed() == QLatin1String("2");
    return p;
}

// The layout is the type, two main-code bytes, two secondary-code bytes, four serial bytes and a
// final check byte.
QByteArray IdentificationBytes(Byte type, std::array<Byte, 2> main, std::array<Byte, 2> sec,
                               std::array<Byte, 4> serial)
{
    QByteArray r;
    r.append(char(type));
    r.append(char(main[0]));
    r.append(char(main[1]));
    r.append(char(sec[0]));
    r.append(char(sec[1]));
    for (Byte b : serial)
        r.append(char(b));
    r.append(char(Byte(1 - sumOf(r)))); // the ten bytes sum to 1 mod 256
    return r;
}

// Main memory starts with every byte 0xFF. A panel configured as stuckInBootloader starts in
// Bootloader mode.
PanelModel::PanelModel(PanelConfig config)
    : m_config(std::move(config)), m_mainMemory(MainMemorySize, char(0xFF))
{
    if (m_config.stuckInBootloader)
        m_mode = Mode::Bootloader;
}

// After a full update both codes come from codesAfterUpdate. After an update of the main firmware
// only, the main code comes from there and the secondary code stays.
QByteArray PanelModel::identification() const
{
    const std::optional<PanelCodes> &after = m_config.codesAfterUpdate;
    const Byte type = m_config.type;
    if (m_updated && after)
        return IdentificationBytes(type, after->mainCode, after->secCode, m_config.serial);
    const std::array<Byte, 2> mainCode = m_mainUpdated && after ? after->mainCode : m_config.mainCode;
    // The serial number is kept by the secondary processor: without it the panel reports zeros.
    if (!m_config.secondaryPresent)
        return IdentificationBytes(type, mainCode, {0, 0}, {0, 0, 0, 0});
    return IdentificationBytes(type, mainCode, m_config.secCode, m_config.serial);
}

QByteArray PanelModel::takeLateReply()
{
    QByteArray late;
    late.swap(m_late);
    return late;
}

// Every request is logged, even one that then goes unanswered. count(name) is taken after logging,
// so quietFromCount includes this request. Once quiet, the panel answers nothing more.
bool PanelModel::hear(const QString &name)
{
    m_log << name;
    const PanelFaults &f = m_config.faults;
    if (!f.quietFrom.isEmpty() && name == f.quietFrom && count(name) >= f.quietFromCount)
        m_quiet = true;
    return !quiet() && !f.silentTo.contains(name);
}

// A negative silentAfterMainBlocks turns that condition off.
bool PanelModel::silent() const
{
    const int n = m_config.faults.silentAfterMainBlocks;
    return (n >= 0 && m_mainBlocks >= n) || (m_config.faults.silentOnceUpdated && m_updated);
}

QByteArray PanelModel::receive(const QByteArray &bytes, const QString &lineSetting)
{
    QByteArray out;
    if (m_pulled || quiet())
        return out;
    const LineParams at = ParseLineSetting(lineSetting);
    // Both flags can be true when the panel's own setting equals the command line.
    const bool identifyHere = at.valid && at == ParseLineSetting(m_config.lineSetting);
    const bool commandsHere = at.valid && at == CommandLine;
    if (!identifyHere && !commandsHere)
        return out; // a UART at another speed or parity hears only noise
    for (char c : bytes) {
        // The check is made for every byte, so a panel that goes quiet, silent or pulled part-way
        // through a write ignores the rest, and m_heard records only the bytes it took.
        if (m_pulled || silent() || quiet())
            break;
        const Byte b = Byte(c);
        m_heard.append(c);
        switch (m_mode) {
        case Mode::Running:
            feedRunning(b, out, identifyHere, commandsHere);
            break;
        case Mode::Bootloader:
            if (commandsHere)
                feedBootloader(b, out);
            break;
        case Mode::PassThrough:
            if (commandsHere)
                feedPassThrough(b, out);
            break;
        }
    }
    // A pull during the write discards the whole reply, including bytes produced before it.
    if (m_pulled)
        out.clear();
    return out;
}

// wrongAnswerTo puts a 0x00 before the good byte, and doubleAnswerTo puts one after it.
// lateAnswerTo sends the same bytes to m_late instead of to this write's reply.
void PanelModel::answer(const QString &name, QByteArray &out, Byte good)
{
    const PanelFaults &f = m_config.faults;
    QByteArray &to = f.lateAnswerTo.contains(name) ? m_late : out;
    if (f.wrongAnswerTo.contains(name)) {
        to.append(char(0x00));
        to.append(char(good));
    } else if (f.doubleAnswerTo.contains(name)) {
        to.append(char(good));
        to.append(char(0x00));
    } else {
        to.append(char(good));
    }
}

void PanelModel::answerIdentity(QByteArray &out)
{
    if (!hear(QStringLiteral("ORVSETUP")))
        return;
    QByteArray reply = identification();
    // Short drops the check byte, Long adds a zero byte, and Corrupt flips the low bit of the
    // check byte, which is byte 9 of the ten.
    switch (m_config.faults.idReply) {
    case IdReply::Normal:
        break;
    case IdReply::Short:
        reply.chop(1);
        break;
    case IdReply::Long:
        reply.append(char(0x00));
        break;
    case IdReply::Corrupt:
        reply[9] = char(Byte(reply[9]) ^ 0x01);
        break;
    }
    out.append(m_config.faults.garbageBeforeIdentity);
    out.append(reply);
}

// Parsing state is cleared. A secondary reset that was accepted, when codesAfterUpdate is set,
// turns the update into a completed one here.
void PanelModel::restart()
{
    m_mode = Mode::Running;
    m_window.clear();
    m_heldMagic.clear();
    m_secState = SecState::Idle;
    m_secFrameReady = false;
    if (m_secondaryReset && m_config.codesAfterUpdate)
        m_updated = true;
    m_secondaryReset = false;
}

void PanelModel::feedRunning(Byte b, QByteArray &out, bool identifyHere, bool commandsHere)
{
    // The window keeps only the last Magic.size() bytes, so "ORVSETUP" is found however much
    // precedes it.
    m_window.append(char(b));
    if (m_window.size() > Magic.size())
        m_window.remove(0, m_window.size() - Magic.size());

    if (identifyHere && m_window.endsWith(Magic)) {
        m_window.clear();
        answerIdentity(out);
        return;
    }
    if (!commandsHere || m_window.size() < 3)
        return;
    const int n = int(m_window.size());
    // A frame is the last three bytes: 0xFF, a code and a check byte, whose sum is 0 modulo 256.
    const Byte lead = Byte(m_window[n - 3]), code = Byte(m_window[n - 2]), check = Byte(m_window[n - 1]);
    if (lead != 0xFF || Byte(lead + code + check) != 0)
        return;
    // An unknown code leaves the window as it is, so its bytes can still take part in a later
    // match.
    static const QSet<Byte> known = {0x44, 0xFB, 0xFC, 0x33};
    if (!known.contains(code))
        return; // a well-formed frame this firmware does not know: no answer
    m_window.clear();
    const QString name = frameName(code, check);
    const PanelFaults &f = m_config.faults;
    if (!hear(name))
        return;
    // A refused command still gets its reply bytes, but the return below leaves the mode
    // unchanged.
    answer(name, out);
    if (f.wrongAnswerTo.contains(name))
        return; // refused: nothing happens
    switch (code) {
    case 0x44:
        restart();
        break;
    case 0xFB:
    case 0xFC:
        m_mode = Mode::PassThrough;
        m_heldMagic.clear();
        m_secState = SecState::Idle;
        m_secFrameReady = false;
        break;
    case 0x33:
        m_mode = Mode::Bootloader;
        m_window.clear();
        m_expectBlock = false;
        break;
    }
}

void PanelModel::feedBootloader(Byte b, QByteArray &out)
{
    const PanelFaults &f = m_config.faults;
    // The block frame has two address bytes high first, 128 data bytes, and a byte that makes the
    // whole frame sum to 1.
    if (m_expectBlock) {
        m_blockFrame.append(char(b));
        if (m_blockFrame.size() < MainBlockFrameSize)
            return;
        m_expectBlock = false;
        if (!hear(QStringLiteral("BLOCK")))
            return;
        // For example, 0x3D 0x80 gives address 0x3D80. The block must end within memory: 0x3D80 +
        // 128 <= MainMemorySize.
        const int address = (Byte(m_blockFrame[0]) << 8) | Byte(m_blockFrame[1]);
        const bool good = sumOf(m_blockFrame) == 1 && address + 128 <= MainMemorySize
                          && !f.wrongAnswerTo.contains(QStringLiteral("BLOCK"));
        if (!good) {
            out.append(char(BlockRefuse));
            return;
        }
        m_mainMemory.replace(address, 128, m_blockFrame.mid(2, 128));
        m_downloadAddresses.insert(address);
        ++m_mainBlocks;
        // The block is stored and counted, but the panel disappears before it answers.
        if (f.pullAfterMainBlocks >= 0 && m_mainBlocks >= f.pullAfterMainBlocks) {
            m_pulled = true;
            return;
        }
        answer(QStringLiteral("BLOCK"), out);
        return;
    }

    m_window.append(char(b));
    // Only the last four bytes are kept, so a word is found in the middle of noise.
    if (m_window.size() > 4)
        m_window.remove(0, m_window.size() - 4);
    if (m_window.size() < 4)
        return;
    const QString word = QString::fromLatin1(m_window);
    if (word != QLatin1String("STRT") && word != QLatin1String("BLOK") && word != QLatin1String("REST"))
        return; // wake-up bytes and noise
    m_window.clear();
    if (!hear(word))
        return;
    answer(word, out);
    if (f.wrongAnswerTo.contains(word))
        return;
    // STRT starts a new set of addresses, BLOK makes the next 131 bytes a block frame, and REST
    // reboots.
    if (word == QLatin1String("STRT")) {
        m_downloadAddresses.clear();
    } else if (word == QLatin1String("BLOK")) {
        m_expectBlock = true;
        m_blockFrame.clear();
    } else {
        rebootFromBootloader();
    }
}

// Addresses are kept in a set, so a block sent twice counts once toward the 124. A download with
// no blocks leaves stuckInBootloader as it was.
void PanelModel::rebootFromBootloader()
{
    // 124 blocks from 0000 to 3D80 make a whole firmware; part of one leaves the panel stuck.
    const bool complete = m_downloadAddresses.size() >= 124;
    if (complete) {
        if (m_config.typeAfterDownload)
            m_config.type = *m_config.typeAfterDownload;
        // Only a panel that was stuck takes on both new codes. Otherwise mainCodeAfterRest marks
        // just the main firmware as updated.
        if (m_config.stuckInBootloader && m_config.codesAfterUpdate)
            m_updated = true;
        else if (m_config.mainCodeAfterRest)
            m_mainUpdated = true;
        m_config.stuckInBootloader = false;
    } else if (!m_downloadAddresses.isEmpty()) {
        m_config.stuckInBootloader = true;
    }
    m_downloadAddresses.clear();
    if (m_config.stuckInBootloader)
        return; // the bootloader finds no firmware to run and stays
    restartKeepingCodes();
}

// A pending secondary reset is hidden from restart(), so this reboot does not complete the update.
// The flag survives for a later restart by command 0x44.
void PanelModel::restartKeepingCodes()
{
    const bool pending = m_secondaryReset;
    m_secondaryReset = false;
    restart();
    m_secondaryReset = pending;
}

void PanelModel::feedPassThrough(Byte b, QByteArray &out)
{
    // Inside a block frame every byte is data and goes on at once (a check byte may well be 'O').
    if (m_secState == SecState::Frame && m_heldMagic.isEmpty()) {
        feedSecondary(b, out);
        return;
    }
    // The main processor listens for "ORVSETUP" even while it passes bytes on.
    if (b == Byte(Magic[m_heldMagic.size()])) {
        m_heldMagic.append(char(b));
        if (m_heldMagic.size() == Magic.size()) {
            m_heldMagic.clear();
            m_mode = Mode::Running;
            m_window.clear();
            m_secState = SecState::Idle;
            m_secFrameReady = false;
            answerIdentity(out);
        }
        return;
    }
    // On a mismatch the held bytes go to the secondary in order. For example, "OO" forwards the
    // first 'O' and holds the second as the possible start of a new match.
    const QByteArray held = m_heldMagic;
    m_heldMagic.clear();
    for (char c : held)
        feedSecondary(Byte(c), out);
    if (b == Byte(Magic[0])) {
        m_heldMagic.append(char(b));
        return;
    }
    feedSecondary(b, out);
}

void PanelModel::feedSecondary(Byte b, QByteArray &out)
{
    // A panel whose secondary does not answer ignores every byte here, and no state changes.
    if (!m_config.secondaryAnswers || m_pulled)
        return;
    const PanelFaults &f = m_config.faults;
    switch (m_secState) {
    case SecState::Frame:
        out.append(char(b)); // the secondary echoes every byte of a frame
        // Escapes: FE FD gives FE, FE FE gives FF, and FE followed by any other byte keeps that
        // byte but marks the frame bad. The frame ends at 19 unescaped bytes and is good when they
        // sum to 0xFF.
        if (m_secEscape) {
            m_secEscape = false;
            if (b == 0xFD)
                m_secFrame.append(char(0xFE));
            else if (b == 0xFE)
                m_secFrame.append(char(0xFF));
            else {
                m_secFrame.append(char(b));
                m_secFrameBad = true;
            }
        } else if (b == 0xFE) {
            m_secEscape = true;
        } else {
            m_secFrame.append(char(b));
        }
        if (m_secFrame.size() == SecondaryFrameSize) {
            m_secState = SecState::Idle;
            m_secFrameReady = true;
            m_secFrameGood = !m_secFrameBad && sumOf(m_secFrame) == 0xFF;
        }
        return;
    // The reset sequence is 0x15 0xEA 0x00 0x00. The first three bytes are echoed and the last is
    // answered with SecondaryAccept. A wrong byte falls through and is handled as in Idle.
    case SecState::Reset1:
        if (b == 0xEA) {
            out.append(char(b));
            m_secState = SecState::Reset2;
            return;
        }
        break;
    case SecState::Reset2:
        if (b == 0x00) {
            out.append(char(b));
            m_secState = SecState::Reset3;
            return;
        }
        break;
    case SecState::Reset3:
        if (b == 0x00) {
            m_secState = SecState::Idle;
            if (!hear(QStringLiteral("SECRESET")))
                return;
            out.append(char(SecondaryAccept));
            if (f.wrongAnswerTo.contains(QStringLiteral("SECRESET"))) {
                out.append(char(SecondaryAccept)); // one byte too many
                return;
            }
            // A reset counts toward the update only when at least one secondary block has been
            // accepted.
            if (m_secBlocksAccepted > 0)
                m_secondaryReset = true;
            return;
        }
        break;
    case SecState::Idle:
        break;
    }

    // Idle (or a broken reset sequence, which starts over here).
    m_secState = SecState::Idle;
    if (b == 0x55) {
        out.append(char(b));
        m_secState = SecState::Frame;
        m_secFrame.clear();
        m_secEscape = false;
        m_secFrameBad = false;
        m_secFrameReady = false;
    } else if (b == 0x15) {
        out.append(char(b));
        m_secState = SecState::Reset1;
        m_secFrameReady = false;
    } else if (b == 0x00 && m_secFrameReady) {
        m_secFrameReady = false;
        answerSecondaryBlock(out);
    }
}

void PanelModel::answerSecondaryBlock(QByteArray &out)
{
    const PanelFaults &f = m_config.faults;
    if (!hear(QStringLiteral("SECBLOCK")))
        return;
    const bool refused = (f.refuseSecondaryBlocksAfter >= 0 && m_secBlocksAccepted >= f.refuseSecondaryBlocksAfter)
                         || f.wrongAnswerTo.contains(QStringLiteral("SECBLOCK"));
    if (!m_secFrameGood || refused) {
        out.append(char(SecondaryRefuse));
        return;
    }
    // The word address is low byte first: 0x10 0x02 gives 0x0210. Bytes 2 to 17 are the data, and
    // the last byte completes the sum.
    const int wordAddress = Byte(m_secFrame[0]) | (Byte(m_secFrame[1]) << 8);
    m_secBlocks.insert(wordAddress, m_secFrame.mid(2, 16));
    ++m_secBlocksAccepted;
    // The block is stored and counted, but the panel disappears before it sends SecondaryAccept.
    if (f.pullAfterSecondaryBlocks >= 0 && m_secBlocksAccepted >= f.pullAfterSecondaryBlocks) {
        m_pulled = true;
        return;
    }
    out.append(char(SecondaryAccept));
}

} // namespace orv::sim
