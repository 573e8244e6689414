// asset_table_gen <build output folder> <output folder>
//
// Embeds a web UI's build output: writes the compressed table (assets.bin) and
// the C++ source that compiles it into a program (embedded_assets.cpp/.hpp).

#include "builder.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: asset_table_gen <build output folder> <output folder>\n");
        return 2;
    }
    const auto files = asset_table::read_build_output(argv[1]);
    if (!files) {
        std::fprintf(stderr, "asset_table_gen: %s\n", files.error().c_str());
        return 1;
    }
    const auto table = asset_table::build_table(*files);
    if (!table) {
        std::fprintf(stderr, "asset_table_gen: %s\n", table.error().c_str());
        return 1;
    }
    if (const auto written = asset_table::write_table_sources(*table, argv[2]); !written) {
        std::fprintf(stderr, "asset_table_gen: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
