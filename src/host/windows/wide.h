// Text between kotix's byte strings and the UTF-16 that Windows calls take.
#pragma once

#include <string>
#include <string_view>

namespace kotix {

// A name or text as UTF-16. Bytes that are not UTF-8 (a name typed on DOS)
// are read as code page 437, so that every byte names some character.
std::wstring Wide(std::string_view text);
// UTF-16 from Windows as UTF-8.
std::string Narrow(std::wstring_view text);

}  // namespace kotix
