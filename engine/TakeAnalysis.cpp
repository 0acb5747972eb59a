#include "engine/TakeAnalysis.h"

namespace crv
{
std::vector<Note> analyseTake (Take&, bool)
{
    return {};
}
} // namespace crv
