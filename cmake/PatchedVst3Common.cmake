# JUCE 7.0.5's VST3 wrapper copies a channel-mapping vector on every process call, which allocates
# on the audio thread (fixed upstream in 7.0.6 by taking the mapping by reference). We copy the one
# header into the build tree with that line fixed and put the copy first on the wrapper's include path.

function(corvante_patch_vst3_common wrapper_target)
    set(source "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
    set(patched_root "${CMAKE_BINARY_DIR}/patched-juce")
    set(patched "${patched_root}/juce_audio_processors/format_types/juce_VST3Common.h")

    file(READ "${source}" text)
    set(line_before "const auto mapping = map[busIndex];")
    set(line_after "const auto& mapping = map[busIndex];")
    string(FIND "${text}" "${line_before}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "juce_VST3Common.h no longer has the line '${line_before}': check whether the fix is still needed")
    endif()
    string(REPLACE "${line_before}" "${line_after}" text "${text}")
    file(WRITE "${patched}.tmp" "${text}")
    configure_file("${patched}.tmp" "${patched}" COPYONLY)

    target_include_directories(${wrapper_target} BEFORE PRIVATE "${patched_root}")
endfunction()
