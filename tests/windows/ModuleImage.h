#pragma once

// What a loaded Windows module's own image says about it: its exports, the libraries it
// imports, whether its symbols were stripped. Also swaps entries of its import table, which
// is how the tests watch what the module asks the C runtime for.

#include <windows.h>

#include <string>
#include <vector>

namespace tuvren::windows
{
struct ExportDirectory
{
    std::string moduleName;
    std::vector<std::string> names;
};

ExportDirectory readExports (HMODULE module);
std::vector<std::string> importedLibraries (HMODULE module);

/** True when the image keeps neither a COFF symbol table nor debug sections. */
bool isStripped (HMODULE module);

/** Points the module's import of `function` (from any library) at `replacement`; returns
    the previous target, or null if the module does not import that function.
*/
void* replaceImport (HMODULE module, const char* function, void* replacement);
} // namespace tuvren::windows
