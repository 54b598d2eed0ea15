/*
 * Reads the headers and tables of a PE image that the loader has already mapped, using the module
 * handle as the image's base address. Lookups start at the NT headers; the export and import
 * queries go on to a data directory and turn its relative addresses into pointers. An absent
 * directory gives an empty result or null. Only replaceImport() writes to the image, changing one
 * slot of the import address table. The 64-bit header and thunk layouts are used throughout, so
 * the module must be a 64-bit one.
 */
#include "ModuleImage.h"

#include <cstring>

namespace tuvren::windows
{
namespace
{
    const auto* base (HMODULE module) { return reinterpret_cast<const unsigned char*> (module); }

    const IMAGE_NT_HEADERS64& ntHeaders (HMODULE module)
    {
        // The DOS header sits at the very start of the image, and its e_lfanew is the distance
        // from there to the NT headers.
        const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*> (module);
        return *reinterpret_cast<const IMAGE_NT_HEADERS64*> (base (module) + dos.e_lfanew);
    }

    const IMAGE_DATA_DIRECTORY& directory (HMODULE module, int index)
    {
        return ntHeaders (module).OptionalHeader.DataDirectory[index];
    }

    // An rva counts from the load address, not from the start of the file, so this holds only for
    // an image mapped by the loader.
    template <typename T>
    const T* at (HMODULE module, DWORD rva) { return reinterpret_cast<const T*> (base (module) + rva); }
}

ExportDirectory readExports (HMODULE module)
{
    ExportDirectory result;
    const auto& dir = directory (module, IMAGE_DIRECTORY_ENTRY_EXPORT);

    if (dir.VirtualAddress == 0)
        return result;

    const auto& exports = *at<IMAGE_EXPORT_DIRECTORY> (module, dir.VirtualAddress);
    result.moduleName = at<char> (module, exports.Name);
    const auto* names = at<DWORD> (module, exports.AddressOfNames);

    // Walks the name table, so a function exported by ordinal alone does not appear. The strings
    // are copied and do not depend on the module staying loaded.
    for (DWORD i = 0; i < exports.NumberOfNames; ++i)
        result.names.emplace_back (at<char> (module, names[i]));

    return result;
}

std::vector<std::string> importedLibraries (HMODULE module)
{
    std::vector<std::string> result;
    const auto& dir = directory (module, IMAGE_DIRECTORY_ENTRY_IMPORT);

    if (dir.VirtualAddress == 0)
        return result;

    // The table has no count: a descriptor with a zero Name ends it.
    for (auto* d = at<IMAGE_IMPORT_DESCRIPTOR> (module, dir.VirtualAddress); d->Name != 0; ++d)
        result.emplace_back (at<char> (module, d->Name));

    return result;
}

bool isStripped (HMODULE module)
{
    const auto& headers = ntHeaders (module);

    if (headers.FileHeader.PointerToSymbolTable != 0 || headers.FileHeader.NumberOfSymbols != 0)
        return false;

    // Long section names (".debug_info") live in the string table, which stripping removes;
    // in memory they read "/4", "/19" and so on.
    const auto* section = IMAGE_FIRST_SECTION (&headers);

    for (WORD i = 0; i < headers.FileHeader.NumberOfSections; ++i)
    {
        // A name of exactly eight characters fills the field with no terminator, hence the bounded
        // length.
        const std::string name (reinterpret_cast<const char*> (section[i].Name),
                                strnlen (reinterpret_cast<const char*> (section[i].Name), IMAGE_SIZEOF_SHORT_NAME));

        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (name.rfind (".debug", 0) == 0 || name.rfind ("/", 0) == 0)
            return false;
    }

    return true;
}

void* replaceImport (HMODULE module, const char* function, void* replacement)
{
    const auto& dir = directory (module, IMAGE_DIRECTORY_ENTRY_IMPORT);

    if (dir.VirtualAddress == 0)
        return nullptr;

    for (auto* d = at<IMAGE_IMPORT_DESCRIPTOR> (module, dir.VirtualAddress); d->Name != 0; ++d)
    {
        // Two parallel tables: the lookup table still holds the names after loading, while the
        // loader has overwritten the other with addresses. The name is matched in the first and
        // the slot at the same index changed in the second, so both pointers must advance
        // together.
        const auto* lookup = at<IMAGE_THUNK_DATA64> (module, d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk);
        auto* bound = const_cast<IMAGE_THUNK_DATA64*> (at<IMAGE_THUNK_DATA64> (module, d->FirstThunk));

        for (; lookup->u1.AddressOfData != 0; ++lookup, ++bound)
        {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL64 (lookup->u1.Ordinal))
                continue;

            const auto& byName = *at<IMAGE_IMPORT_BY_NAME> (module, (DWORD) lookup->u1.AddressOfData);

            if (std::strcmp (reinterpret_cast<const char*> (byName.Name), function) != 0)
                continue;

            // The table may be read-only once loaded, so the slot is made writable for the store
            // and its former protection is then put back.
            DWORD oldProtection = 0;
            VirtualProtect (&bound->u1.Function, sizeof (bound->u1.Function), PAGE_READWRITE, &oldProtection);
            auto* previous = reinterpret_cast<void*> (bound->u1.Function);
            bound->u1.Function = reinterpret_cast<ULONGLONG> (replacement);
            VirtualProtect (&bound->u1.Function, sizeof (bound->u1.Function), oldProtection, &oldProtection);
            return previous;
        }
    }

    return nullptr;
}
} // namespace tuvren::windows
