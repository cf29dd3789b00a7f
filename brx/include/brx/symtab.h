// Symbol tables: ordered name -> typed value (bool, float, string) tables, and their text
// records.
//
// Names are exact byte strings (case matters). Entries keep the order in which their names were
// first set; setting an existing name replaces its type and value in place.
//
// Text records, one after another in a stream (UTF-8 or any 8-bit text; lines end in LF or
// CR LF):
//
//     ; a comment: a line whose first non-blank character is ';'
//     [Lenses]
//     _ItemType_ = "Lenses"
//     "Nikkor 50mm f/1.4" = 50
//     #0 = "..\\other folder"
//     UseLens = true
//
// - A record starts with a title line "[title]" and holds the entry lines up to the next
//   title line or the end of the stream. The first record of a stream may leave out its
//   title line (handy for small hand-written files). Blank and comment lines go anywhere.
// - An entry line is `name = value`, blanks around either side being free, optionally followed
//   by a ';' comment. A name is written bare when it has no blank, '=', '"', ';' or '\' and does
//   not start with '['; otherwise (and when empty) it is quoted like a string. So "#0" and
//   "<Default>" are ordinary bare names.
// - Values: a double-quoted string; a number (decimal, optional sign and exponent, also inf and
//   nan); true or false. Strings and quoted names take the escapes \\ \" \n \r \t and \xHH
//   (one byte); the writer escapes every control character, so a record never spans lines
//   inside a string. Bytes from 0x80 up stand as they are. A title takes the same escapes plus
//   \] for a ']' of its own.
// - A name may appear once per record.
// - A record with no entries ends a stream: the readers stop there, and a writer of a file of
//   records ends it with an empty record. The end of the stream ends it as well.
//
// Malformed text, and a stream that fails while being read, raise brx::ErrorX whose message
// starts with the line number, e.g.
// "line 12: expected '=' after name". Line numbers count from where the stream was when the
// first record was read from it, across any number of reads.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

enum class SymType : uint8_t { Bool = 1, Float = 2, String = 3 };

// One entry. Only the member of `type` is meaningful.
struct SymEntry {
    cstring name;
    SymType type = SymType::Float;
    bool b = false;
    double f = 0;
    cstring s;
};

class BRX_API ISymTab {
  public:
    virtual ~ISymTab();

    virtual size_t count() const = 0;
    bool empty() const { return count() == 0; }
    // Entries in order, 0 .. count()-1.
    virtual const SymEntry& entry(size_t index) const = 0;
    // The entry of that name, or null.
    virtual const SymEntry* find(std::string_view name) const = 0;

    // Each answers whether an entry of that name and type exists; out is set only then.
    virtual bool getstr(std::string_view name, cstring& out) const = 0;
    virtual bool getfloat(std::string_view name, double& out) const = 0;
    virtual bool getbool(std::string_view name, bool& out) const = 0;
    // The value, or def when there is no entry of that name and type.
    virtual cstring xgetstr(std::string_view name, std::string_view def) const = 0;
    virtual double xgetfloat(std::string_view name, double def) const = 0;
    virtual bool xgetbool(std::string_view name, bool def) const = 0;

    virtual void setstr(std::string_view name, std::string_view value) = 0;
    virtual void setfloat(std::string_view name, double value) = 0;
    virtual void setbool(std::string_view name, bool value) = 0;
    // Copies an entry (name, type and value) into this table.
    virtual void set(const SymEntry& e) = 0;

    // Answers whether the entry existed.
    virtual bool remove(std::string_view name) = 0;
    // Gives the entry `from` the name `to`, keeping its place; an entry already named `to` is
    // replaced. Answers false (and changes nothing) when `from` is absent.
    virtual bool rename(std::string_view from, std::string_view to) = 0;
    virtual void clear() = 0;
    // Sets every entry of other here, in other's order (equal names are replaced).
    virtual void merge(const ISymTab& other) = 0;

    // Replaces the contents with the next record of the stream; answers whether the record has
    // entries (false at an empty record or the end). When title is given it receives the
    // record's title (empty when it had none). Malformed text raises ErrorX and leaves the
    // table empty.
    virtual bool read(std::istream& in, cstring* title = nullptr) = 0;

  protected:
    ISymTab() = default;
    ISymTab(const ISymTab&) = default;
    ISymTab& operator=(const ISymTab&) = default;
};

class BRX_API SymTab : public ISymTab {
  public:
    SymTab();
    SymTab(const SymTab& other);
    SymTab& operator=(const SymTab& other);
    SymTab(SymTab&&) noexcept;
    SymTab& operator=(SymTab&&) noexcept;
    ~SymTab() override;

    size_t count() const override;
    const SymEntry& entry(size_t index) const override;
    const SymEntry* find(std::string_view name) const override;

    bool getstr(std::string_view name, cstring& out) const override;
    bool getfloat(std::string_view name, double& out) const override;
    bool getbool(std::string_view name, bool& out) const override;
    cstring xgetstr(std::string_view name, std::string_view def) const override;
    double xgetfloat(std::string_view name, double def) const override;
    bool xgetbool(std::string_view name, bool def) const override;

    void setstr(std::string_view name, std::string_view value) override;
    void setfloat(std::string_view name, double value) override;
    void setbool(std::string_view name, bool value) override;
    void set(const SymEntry& e) override;

    bool remove(std::string_view name) override;
    bool rename(std::string_view from, std::string_view to) override;
    void clear() override;
    void merge(const ISymTab& other) override;

    bool read(std::istream& in, cstring* title = nullptr) override;

    std::vector<SymEntry>::const_iterator begin() const;
    std::vector<SymEntry>::const_iterator end() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A new table holding the next record of the stream, or null at an empty record or the end.
// Malformed text raises ErrorX.
BRX_API std::unique_ptr<SymTab> CreateSymTab(std::istream& in, cstring* title = nullptr);

// Writes the table as one record titled `title` (an empty table writes the empty record that
// ends a file). Answers whether the stream took everything.
BRX_API bool SaveSymTab(const ISymTab& table, std::ostream& out, std::string_view title = {});

}  // namespace brx
