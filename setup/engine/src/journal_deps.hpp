// The foundation library's services that the journal and the log use.
#pragma once

#include "mv/codepage.hpp"  // mv::a2w
#include "mv/product.hpp"   // mv::product_code_name, mv::current_product_code
#include "mv/registry.hpp"  // mv::open_registry_key, mv::read_registry_string, mv::product_install_path
#include "mv/security.hpp"  // mv::set_privilege
#include "mv/shell.hpp"     // mv::same_path
