# The editor's artwork, rendered at build time by the generator in tools/artwork.
# Listing every file as an output lets the embedding step depend on each one.
set(image_dir "${CMAKE_CURRENT_BINARY_DIR}/images")

set(image_names face
    knob_blue_78 knob_cream_78 knob_vermilion_78
    knob_mint_56 knob_pink_56 knob_sun_56 knob_violet_56
    knob_cream_46 knob_teal_46 knob_ink_116 knob_ink_22
    gloss_116 gloss_78 gloss_56 gloss_46 gloss_22
    button_50_up button_50_down button_40_up button_40_down
    dip_up dip_down toggle_0 toggle_1 toggle_2)
foreach(colour blue mint pink teal vermilion violet sun)
    list(APPEND image_names led_${colour}_on led_${colour}_off)
endforeach()

set(QUORVANE_IMAGE_FILES)
foreach(name IN LISTS image_names)
    list(APPEND QUORVANE_IMAGE_FILES "${image_dir}/${name}.png")
endforeach()

# A generator given from outside (a native one, for a cross build) stands in for the built one.
if(QUORVANE_ARTWORK_TOOL)
    set(artwork_generator "${QUORVANE_ARTWORK_TOOL}")
else()
    set(artwork_generator quorvane_artwork)
endif()

add_custom_command(OUTPUT ${QUORVANE_IMAGE_FILES}
    COMMAND ${artwork_generator} "${image_dir}"
    DEPENDS ${artwork_generator}
    COMMENT "Rendering the editor artwork"
    VERBATIM)
set(QUORVANE_IMAGE_DEPENDS ${artwork_generator})
