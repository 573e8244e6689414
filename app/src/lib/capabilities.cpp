/*
 * Turns a capability file, placed in read-only data at build time, into the grant for the main
 * window: its text is viewed in place, parsed as JSON, read as a capability and resolved against
 * the facility manifests. A step that fails throws std::logic_error, so the caller never gets a
 * partial grant.
 */
#include "lib/capabilities.hpp"

#include <stdexcept>

// The definition, taken in whole by the assembler.
__asm__(".section .rodata\n"
        ".global qpdf_main_capability\n"
        "qpdf_main_capability:\n"
        ".incbin \"" QPDF_MAIN_CAPABILITY "\"\n"
        ".global qpdf_main_capability_end\n"
        "qpdf_main_capability_end:\n"
        ".previous\n");
extern "C" const char qpdf_main_capability[];
extern "C" const char qpdf_main_capability_end[];

namespace app {

std::string_view main_capability_definition() {
    // The length is the distance between the two labels, because .incbin adds no terminating zero.
    return {qpdf_main_capability, static_cast<std::size_t>(qpdf_main_capability_end - qpdf_main_capability)};
}

desktop::ResolvedGrant main_window_grant() {
    // With exceptions off, bad JSON comes back as a discarded value, which the next check catches.
    auto definition = desktop::Json::parse(main_capability_definition(), nullptr, false);
    if (definition.is_discarded())
        throw std::logic_error("the capability definition of the window \"main\" is not JSON");
    auto capability = desktop::parse_capability(definition);
    if (!capability)
        throw std::logic_error(capability.error());
    auto grant = desktop::resolve_capability(*capability, desktop::facility_manifests());
    if (!grant)
        throw std::logic_error(grant.error());
    return std::move(*grant);
}

} // namespace app
