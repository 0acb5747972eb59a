# CORVANTE_SANITIZER=thread|address instruments everything, JUCE included, so that its
# locks and atomics are seen by the sanitizer too.
set(CORVANTE_SANITIZER "" CACHE STRING "Build with a sanitizer: thread or address (empty for none)")
if(CORVANTE_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -O1)
    add_link_options(-fsanitize=thread)
elseif(CORVANTE_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT CORVANTE_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CORVANTE_SANITIZER must be thread, address or empty")
endif()
