# qpdf_embed_assets(TARGET <target> DIST <folder>)
#
# Compiles every file under <folder> (a web UI's build output) into <target> as
# a compressed asset table, and gives the target the header "embedded_assets.hpp"
# with
#     const desktop::AssetTable& embedded_assets();
# The table is generated again at build time whenever a file under the folder
# changes, appears or goes away, or when the generator itself changes.
function(qpdf_embed_assets)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DIST" "")
  if(NOT arg_TARGET OR NOT arg_DIST)
    message(FATAL_ERROR "qpdf_embed_assets: TARGET and DIST are required")
  endif()
  get_filename_component(dist "${arg_DIST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_assets")

  # CONFIGURE_DEPENDS: a file added or removed makes the build look again. The
  # listing changes then too (it is rewritten only when it differs), which runs
  # the generator again even when the only change was a file going away.
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dist}/*")
  string(REPLACE ";" "\n" listing "${files}")
  file(WRITE "${out}/files.txt.new" "${listing}\n")
  configure_file("${out}/files.txt.new" "${out}/files.txt" COPYONLY)

  add_custom_command(
    OUTPUT "${out}/assets.bin" "${out}/embedded_assets.cpp" "${out}/embedded_assets.hpp"
    COMMAND asset_table_gen "${dist}" "${out}"
    DEPENDS asset_table_gen "${out}/files.txt" ${files}
    COMMENT "Embedding ${dist} into ${arg_TARGET}"
    VERBATIM)
  # The index source takes the blob in with .incbin, which the compiler's
  # dependency scan does not see.
  set_source_files_properties("${out}/embedded_assets.cpp" PROPERTIES OBJECT_DEPENDS "${out}/assets.bin")
  target_sources(${arg_TARGET} PRIVATE "${out}/embedded_assets.cpp" "${out}/embedded_assets.hpp")
  target_include_directories(${arg_TARGET} PRIVATE "${out}")
  target_link_libraries(${arg_TARGET} PRIVATE desktop_core)
endfunction()
