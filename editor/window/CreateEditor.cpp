/*
 * Gives the processor its editor: a new CorvanteEditor bound to this processor.
 */
#include "editor/window/CorvanteEditor.h"

juce::AudioProcessorEditor* CorvanteProcessor::createEditor()
{
    return new CorvanteEditor (*this);
}
