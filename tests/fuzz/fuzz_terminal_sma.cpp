// Bytes of a terminal of the shipped profile "sma" through the framer and the
// frame reader; see fuzz_terminal_check.h for what is checked.
#include "fuzz_terminal_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzterminal::run("sma", data, size);
}
