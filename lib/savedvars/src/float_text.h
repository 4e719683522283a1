#pragma once

#include <string>

namespace savedvars {

// The shortest decimal text that reads back as `d`, written positionally: no exponent,
// no fraction part when the value is whole (1e16 gives 10000000000000000, 1e-7 gives
// 0.0000001). The infinities give "inf" and "-inf"; NaN gives "nan".
std::string float_key_text(double d);

}  // namespace savedvars
