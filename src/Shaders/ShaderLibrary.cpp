/*
 * Answers lookups by a linear scan of one generated table and returns views into its strings, so
 * no shader text is copied and the first match wins.
 */
#include "Shaders/ShaderLibrary.h"

namespace Shaders::Generated {
extern const ShaderFunctionSource kFunctions[];
extern const int kFunctionCount;
} // namespace Shaders::Generated

namespace Shaders {

std::optional<std::string_view> functionSource(std::string_view name)
{
    for (int i = 0; i < Generated::kFunctionCount; ++i) {
        if (name == Generated::kFunctions[i].name)
            return std::string_view(Generated::kFunctions[i].source);
    }
    return std::nullopt;
}

std::vector<std::string_view> functionNames()
{
    std::vector<std::string_view> names;
    // Keeps the table's order, so the list is sorted only if the table is.
    for (int i = 0; i < Generated::kFunctionCount; ++i)
        names.emplace_back(Generated::kFunctions[i].name);
    return names;
}

} // namespace Shaders
