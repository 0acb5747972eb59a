# JUCE's modules are INTERFACE libraries that add their sources to every target linking them.
# We compile them once into a static library: the modules are linked PRIVATE and only their
# include folders and compile definitions are re-exported, so consumers never recompile JUCE.

find_package(PkgConfig REQUIRED)
# Debian's JUCE builds without its bundled codecs: the system libraries stand in.
pkg_check_modules(CORVANTE_CODECS REQUIRED IMPORTED_TARGET flac libpng libjpeg zlib)
# JUCE's FFT runs on FFTW (single precision) instead of its plain fallback.
pkg_check_modules(CORVANTE_FFTW REQUIRED IMPORTED_TARGET fftw3f)
# FFTW's planner is shared by every user of the library in the host's process; the threads library holds
# the switch that makes it lock around each plan (fftwf_make_planner_thread_safe). It has no pkg-config file.
find_library(CORVANTE_FFTW_THREADS_LIBRARY NAMES fftw3f_threads HINTS ${CORVANTE_FFTW_LIBRARY_DIRS} REQUIRED)

set(CORVANTE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# corvante_add_juce_library(NAME MODULES m1 m2 ... [DEFINITIONS d1 d2 ...])
function(corvante_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    # Hidden symbols: the plug-in's shared library must not export its copy of JUCE. A host
    # process that exports symbols of the same names (its own JUCE, say) would otherwise have the
    # plug-in's calls bound to those, a different build of the same classes.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    foreach(module IN LISTS ARG_MODULES)
        target_link_libraries(${name} PRIVATE juce::${module})
        target_include_directories(${name} SYSTEM PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name} PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags)
    target_compile_definitions(${name} PUBLIC ${CORVANTE_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    # What the plug-in wrappers define for the shared code; JUCE's own sources read a few of them.
    target_compile_definitions(${name} PRIVATE
        JucePlugin_Build_Standalone=1
        JucePlugin_Enable_ARA=0
        JucePlugin_Name="CORVANTE PRO")
    target_compile_features(${name} PUBLIC cxx_std_17)
    target_link_libraries(${name} PUBLIC PkgConfig::CORVANTE_CODECS)
    if("juce_dsp" IN_LIST ARG_MODULES)
        # Linked rather than looked up at run time (JUCE's shared option opens the development package's
        # unversioned library name): the plug-in, the tests and the sanitizer builds all run the same FFT.
        target_compile_definitions(${name} PRIVATE JUCE_DSP_USE_STATIC_FFTW=1)
        target_link_libraries(${name} PUBLIC ${CORVANTE_FFTW_THREADS_LIBRARY} PkgConfig::CORVANTE_FFTW)
    endif()
    if(CORVANTE_SANITIZER STREQUAL "address")
        # JUCE's FLAC reader shifts negative sample values left on purpose; we check our code, not theirs.
        target_compile_options(${name} PRIVATE -fno-sanitize=shift-base)
    endif()
endfunction()
