/*
 * Turns page script values into JSON by walking them recursively, and JSON back into script
 * values. Reading carries a depth and a shared failure flag, which json_from_script turns into an
 * Error, dropping the partial result. In the other direction a top-level string is handed over as
 * bytes, while any other value passes through JSON text.
 */
#include "platform/gtk/js_values.hpp"

#include <cmath>

#include "platform/gtk/gobject_ptr.hpp"

namespace murmuro::gtk {
namespace {

// The outermost value has depth 0, so depth 128 is still read and 129 fails. An object that
// contains itself therefore ends in an error instead of exhausting the stack.
constexpr int kMaxDepth = 128;

struct Converter {
  // Once set, it ends the array and object loops at every level above.
  std::optional<std::string> failure;

  nlohmann::json read(JSCValue* value, int depth) {
    if (depth > kMaxDepth) {
      failure = "arguments nested too deeply";
      return nullptr;
    }
    if (jsc_value_is_string(value)) {
      GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
      gsize size = 0;
      // The explicit size keeps NUL characters inside the text; empty bytes may come with a null
      // pointer.
      const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      return std::string(data ? data : "", size);
    }
    if (jsc_value_is_number(value)) {
      double number = jsc_value_to_double(value);
      if (!std::isfinite(number)) return nullptr;  // as JSON.stringify writes NaN and Infinity
      // Below 2^53 a double holds each whole number exactly: 3.0 becomes the integer 3, while 2^53
      // itself and 3.5 stay doubles.
      if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
        return static_cast<std::int64_t>(number);
      }
      return number;
    }
    if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value) || jsc_value_is_function(value)) return nullptr;
    if (jsc_value_is_array(value)) {
      auto length_value = GPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
      int length = jsc_value_to_int32(length_value.get());
      nlohmann::json list = nlohmann::json::array();
      for (int i = 0; i < length && !failure; ++i) {
        auto item = GPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
        list.push_back(read(item.get(), depth + 1));
      }
      return list;
    }
    if (jsc_value_is_object(value)) {
      nlohmann::json object = nlohmann::json::object();
      GStrvPtr names(jsc_value_object_enumerate_properties(value));
      for (char** name = names.get(); name && *name && !failure; ++name) {
        auto member = GPtr<JSCValue>::adopt(jsc_value_object_get_property(value, *name));
        if (!jsc_value_is_undefined(member.get()) && !jsc_value_is_function(member.get())) {
          object[*name] = read(member.get(), depth + 1);
        }
      }
      return object;
    }
    return nullptr;
  }
};

}  // namespace

Result<nlohmann::json> json_from_script(JSCValue* value) {
  Converter converter;
  nlohmann::json json = converter.read(value, 0);
  if (converter.failure) return Error{*converter.failure};
  return json;
}

JSCValue* script_from_json(JSCContext* context, const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // Borrows the text without copying, so `value` must outlive `bytes`.
    GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    return jsc_value_new_string_from_bytes(context, bytes.get());
  }
  // Invalid UTF-8 becomes U+FFFD here; the default handler would throw.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return jsc_value_new_from_json(context, text.c_str());
}

}  // namespace murmuro::gtk
