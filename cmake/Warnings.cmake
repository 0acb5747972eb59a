# Our own code builds warning-free with these; JUCE's headers come in as system headers.
add_library(corvante_warnings INTERFACE)
target_compile_options(corvante_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
    -Wno-missing-field-initializers)
