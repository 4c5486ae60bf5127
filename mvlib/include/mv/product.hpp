// The maker's product table: a product is one number, its family in bits 8
// to 15 and its major version in bits 0 to 7 (775 = 0x0307 is Orvanta 7).
#pragma once

#include <cstdint>
#include <string>

namespace mv {

using product_code = std::uint32_t;

// The running application's own product code; 0 (no product) until the
// application sets it at start-up.
extern product_code current_product_code;

// The product's name with its major version ("Orvanta 7"), the form registry
// keys and value names use. Throws std::logic_error for a code that names no
// product.
std::wstring product_code_name(product_code code);

namespace details {
[[noreturn]] void throw_logic_error();
}  // namespace details

}  // namespace mv
