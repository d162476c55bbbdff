// Converts between the engine's script values and JSON values without going through JSON text,
// so a whole library document crosses between page and host as one string copy.
#pragma once

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace murmuro::gtk {

/// Reads a script value as JSON the way JSON.stringify would see it (undefined members are
/// left out, undefined array items and functions become null). Fails past a fixed depth.
Result<nlohmann::json> json_from_script(JSCValue* value);

/// Makes a script value in `context` from a JSON value; the caller owns the reference.
JSCValue* script_from_json(JSCContext* context, const nlohmann::json& value);

}  // namespace murmuro::gtk
