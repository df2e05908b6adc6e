# Compiles a set of JUCE modules once into a static library. Consumers get the
# modules' include paths and definitions, but not their sources, so every
# target that links the library sees the same JUCE without recompiling it.
function(quorvane_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    if(WIN32)
        set(image_libraries quorvane_image_libraries)
    else()
        set(image_libraries juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags ${image_libraries})
    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        ${ARG_DEFINITIONS})
    # No standalone application here; the plug-in target sets its own value.
    target_compile_definitions(${target} PRIVATE JUCE_STANDALONE_APPLICATION=0)
    target_compile_definitions(${target} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,JUCE_STANDALONE_APPLICATION>)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
