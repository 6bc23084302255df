// The simulated machine's registry file (.reg, as the Registry Editor
// writes it). Promises: no crash; a file that does not parse leaves the
// registry as it was and says why; one that parses is exported in a form
// that reads back into the same registry, byte for byte the same export.
#include "tests/fuzz/fuzzsupport.h"

#include "platform/sim/registryfile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform::sim;
    static const QByteArray fresh = regFileBytes(RegistryTree());
    RegistryTree tree;
    QString error;
    if (!applyRegFile(fuzzBytes(data, size), &tree, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(regFileBytes(tree) == fresh);
        return 0;
    }
    const QByteArray exported = regFileBytes(tree);
    RegistryTree reread;
    FUZZ_CHECK(applyRegFile(exported, &reread, &error));
    FUZZ_CHECK(regFileBytes(reread) == exported);
    return 0;
}
