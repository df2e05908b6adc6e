# Like juce_add_binary_data, but the embedding step depends on the files
# themselves, so regenerated artwork is embedded again, and the files may be
# produced by the build rather than exist at configure time.
function(quorvane_add_binary_data target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    list(LENGTH ARG_SOURCES count)
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_code")
    file(MAKE_DIRECTORY "${out_dir}")

    set(outputs "${out_dir}/BinaryData.h")
    foreach(index RANGE 1 ${count})
        list(APPEND outputs "${out_dir}/BinaryData${index}.cpp")
    endforeach()

    # Written only when the list changes, so a re-run of CMake embeds nothing again.
    string(REPLACE ";" "\n" file_list "${ARG_SOURCES}")
    file(CONFIGURE OUTPUT "${out_dir}/input_file_list" CONTENT "${file_list}\n" @ONLY)

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata BinaryData BinaryData.h "${out_dir}" "${out_dir}/input_file_list"
        DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS} "${out_dir}/input_file_list"
        COMMENT "Embedding ${count} resources"
        VERBATIM)

    add_library(${target} STATIC ${outputs})
    target_include_directories(${target} INTERFACE "${out_dir}")
    target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()
