// A vendor library loaded at run time and its entry points bound by name.
//
// Every binding of a vendor library (a camera SDK, the MAID module, the colour library) goes
// through this one type: it loads the file through AutoLib (with AutoLib's search rules) and
// fills a table of typed function pointers. A table binds whole or not at all, and a failure
// has one text naming the library and what is missing:
//
//   brx::VendorLibrary lib("sprof32.dll", &SomeFunctionOfTheLoadingModule);
//   if (!lib.LoadedQ() || !lib.Bind({{"SpEvaluate", evaluate_}, {"SpXformGet", get_}}))
//       Fail(lib.error());
#pragma once

#include <initializer_list>
#include <span>
#include <type_traits>

#include "brx/api.h"
#include "brx/autolib.h"
#include "brx/cstring.h"

namespace brx {

class BRX_API VendorLibrary {
  public:
    // One row of a binding table: an exported name and the function pointer it fills.
    class Entry {
      public:
        template <class Fn>
        requires std::is_function_v<Fn> Entry(const char* name, Fn*& slot)
            : name_(name), slot_(&slot), assign_(&Assign<Fn>) {}

        const char* name() const { return name_; }
        // Stores address (null clears) in the slot, converted to the slot's type.
        void Set(void* address) const { assign_(slot_, address); }

      private:
        template <class Fn>
        static void Assign(void* slot, void* address) {
            *static_cast<Fn**>(slot) = reinterpret_cast<Fn*>(address);
        }

        const char* name_;
        void* slot_;
        void (*assign_)(void* slot, void* address);
    };

    // Loads file; the loading module (whose folder is searched first) is the one holding
    // addressInLoadingModule. A failed load is not an error here: test LoadedQ.
    VendorLibrary(strptr file, const void* addressInLoadingModule);
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    bool LoadedQ() const { return lib_.LoadedQ(); }
    // Binds the table in its order. At the first name the library does not export, every
    // slot of the table is cleared, missing() names the entry point and the answer is false.
    bool Bind(std::span<const Entry> table);
    bool Bind(std::initializer_list<Entry> table) {
        return Bind(std::span<const Entry>(table.begin(), table.size()));
    }

    // The file name asked for, as given.
    const cstring& file() const { return file_; }
    // The entry point the last Bind did not find ("" when it found all).
    const cstring& missing() const { return missing_; }
    // Why the library is not usable: "Can't load <file>: <reason>" or
    // "<file> has no entry point <name>"; "" while it is.
    const cstring& error() const { return error_; }
    const AutoLib& lib() const { return lib_; }

  private:
    AutoLib lib_;
    cstring file_;
    cstring missing_;
    cstring error_;
};

}  // namespace brx
