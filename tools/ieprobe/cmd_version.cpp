/*
 * Registers the version subcommand, which prints one fixed line and rejects any argument as a
 * usage error.
 */
#include <cstdio>

#include "tools/ieprobe/ieprobe.h"

namespace {

folio::probe::Register reg("version", "", [](const folio::probe::Args& args) {
    if (!args.empty()) throw folio::probe::UsageError{"takes no arguments"};
    std::printf("Folioscale 3.84 ieprobe\n");
    return 0;
});

}  // namespace
