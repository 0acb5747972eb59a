# The fonts and the background picture, compiled into the program as named binary resources
# (BinaryData::JuraLight_ttf, JuraMedium_ttf, GeistMonoRegular_ttf, bg_jpg and getNamedResource).
# resources/bg.jpg is painted by tools/BackgroundPainter.cpp; tools/fetch_fonts.sh rebuilds the fonts.
juce_add_binary_data(corvante_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES
        "${CMAKE_CURRENT_LIST_DIR}/../resources/JuraLight.ttf"
        "${CMAKE_CURRENT_LIST_DIR}/../resources/JuraMedium.ttf"
        "${CMAKE_CURRENT_LIST_DIR}/../resources/GeistMonoRegular.ttf"
        "${CMAKE_CURRENT_LIST_DIR}/../resources/bg.jpg")
# It goes into the VST3 shared object, which must not export it: many JUCE hosts have a
# BinaryData namespace of their own.
set_target_properties(corvante_resources PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
