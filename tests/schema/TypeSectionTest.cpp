// The library file's .qor.type section, read from the file itself: its
// section headers are parsed here, for 32- and 64-bit ELF alike.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Section {
  std::uint32_t type;
  std::uint64_t flags;
  std::uint64_t align;
  std::string bytes;
};

template <class T>
T read(std::string const& file, std::uint64_t offset) {
  T value;
  if (offset + sizeof(T) > file.size()) throw std::out_of_range("past the end of the file");
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

template <class Header, class SectionHeader>
std::optional<Section> findSection(std::string const& file, std::string const& wanted) {
  auto const header = read<Header>(file, 0);
  auto const sectionAt = [&](std::size_t index) {
    return read<SectionHeader>(file, header.e_shoff + index * header.e_shentsize);
  };
  SectionHeader const names = sectionAt(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    SectionHeader const section = sectionAt(i);
    std::string const name = file.c_str() + names.sh_offset + section.sh_name;
    if (name != wanted) continue;
    if (section.sh_offset + section.sh_size > file.size()) throw std::out_of_range("section");
    return Section{section.sh_type, section.sh_flags, section.sh_addralign,
                   file.substr(section.sh_offset, section.sh_size)};
  }
  return std::nullopt;
}

std::optional<Section> librarySection(std::string const& wanted) {
  std::ifstream in(EVENT_LIBRARY_FILE, std::ios::binary);
  std::string const file{std::istreambuf_iterator<char>(in), {}};
  if (file.size() < EI_NIDENT || file.compare(0, SELFMAG, ELFMAG) != 0)
    throw std::runtime_error("not an ELF file: " EVENT_LIBRARY_FILE);
  if (file[EI_DATA] != ELFDATA2LSB) throw std::runtime_error("not little-endian");
  return file[EI_CLASS] == ELFCLASS64 ? findSection<Elf64_Ehdr, Elf64_Shdr>(file, wanted)
                                      : findSection<Elf32_Ehdr, Elf32_Shdr>(file, wanted);
}

TEST(TypeSection, NamesEveryTypeLastFirst) {
  std::string expected;
  for (char const* name :
       {"Event::Status", "Event::Config", "Event::Plugins", "Event::EventMgrPlugin",
        "Event::CounterValue", "Event::CounterType", "Event::CounterPluginStatus",
        "Event::CounterSource", "Event::EventStatus", "Event::EventConfig", "Event::Trigger",
        "Event::TriggerType", "Event::ActionKind"}) {
    expected += name;
    expected += '\0';
  }
  ASSERT_EQ(expected.size(), 242u);

  std::optional<Section> const section = librarySection(".qor.type");
  ASSERT_TRUE(section) << "no .qor.type in " EVENT_LIBRARY_FILE;
  EXPECT_EQ(section->bytes, expected);
  EXPECT_EQ(section->type, std::uint32_t(SHT_PROGBITS));
  // Writable and allocated, and no flag beside: none that asks a linker to
  // keep it, nor any other.
  EXPECT_EQ(section->flags, std::uint64_t(SHF_ALLOC | SHF_WRITE));
  EXPECT_EQ(section->align, 1u);
}

// The parser finds what every library has, so a missing .qor.type is the
// library's fault, not the parser's.
TEST(TypeSection, TheParserFindsTheLibrarysOtherSections) {
  std::optional<Section> const dynamic = librarySection(".dynamic");
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(dynamic->type, std::uint32_t(SHT_DYNAMIC));
  EXPECT_FALSE(librarySection(".no.such.section"));
}

}  // namespace
