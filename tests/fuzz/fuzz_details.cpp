// The panel details file: any bytes as "ForSerialNumber.dat", then the texts the window would show.
#include <cstddef>
#include <cstdint>

#include "ReaderBench.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One bench serves every input, so the state each run reads must be reset first.
    static fuzz::ReaderBench bench;
    Session &session = bench.session;
    FirmwarePackage &package = bench.package;
    // Clears the package values so nothing from an earlier input survives a failed read.
    session.package = PackageGlobals{};
    fuzz::writeFile(session.paths.TempPath + QString::fromLatin1(DetailsFileName), fuzz::input(data, size));
    int helps = 0;
    package.showHelp = [&helps](int code) {
        if (code != HelpPackageDetails)
            fuzz::fail("unexpected help code " + std::to_string(code));
        ++helps;
    };
    // A success must come with no help call, and a failure with at least one. ok equal to (helps
    // != 0) catches both mismatches.
    const bool ok = package.ReadPanelDetails();
    if (ok == (helps != 0))
        fuzz::fail("a result and its help code disagree");
    if (ok) {
        const PackageGlobals &g = session.package;
        // Every code and serial part that was accepted must be a value IsPanelPart allows.
        for (Integer part : {g.PackageMainCode[0], g.PackageMainCode[1], g.PackageSecCode[0], g.PackageSecCode[1],
                             g.PackageSerial[0], g.PackageSerial[1], g.PackageSerial[2], g.PackageSerial[3]})
            if (!IsPanelPart(part))
                fuzz::fail("accepted a code or serial part no panel reports");
        (void)DetailsTextsFor(session.package);
    }
    return 0;
}
