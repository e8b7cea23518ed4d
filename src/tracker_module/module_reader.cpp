// Which reader a module's bytes go to: each form is told by its own marks,
// and what has none of them is read as a MOD (whose reader refuses what is
// not one). A new form's reader goes in formOf and in readModule's switch.
#include "tracker_module/module_reader.h"

#include <algorithm>
#include <string_view>

namespace quandor::tracker {

namespace {

bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

} // namespace

ModuleForm formOf(std::span<const std::uint8_t> bytes) {
    if (hasText(bytes, 44, "SCRM")) return ModuleForm::s3m;
    if (hasText(bytes, 0, "Extended Module: ")) return ModuleForm::xm;
    return ModuleForm::mod;
}

bool readModule(std::span<const std::uint8_t> bytes, Module& module, std::string& error) {
    switch (formOf(bytes)) {
    case ModuleForm::mod: return readMod(bytes, module, error);
    case ModuleForm::s3m: return readS3m(bytes, module, error);
    case ModuleForm::xm: return readXm(bytes, module, error);
    }
    module = Module{};
    return false;
}

} // namespace quandor::tracker
