#include "platform/gtk/js_values.hpp"

#include <cmath>

namespace murmuro::gtk {
namespace {

constexpr int kMaxDepth = 128;

struct Converter {
  std::optional<std::string> failure;

  nlohmann::json read(JSCValue* value, int depth) {
    if (depth > kMaxDepth) {
      failure = "arguments nested too deeply";
      return nullptr;
    }
    if (jsc_value_is_string(value)) {
      GBytes* bytes = jsc_value_to_string_as_bytes(value);
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      nlohmann::json text = std::string(data ? data : "", size);
      g_bytes_unref(bytes);
      return text;
    }
    if (jsc_value_is_number(value)) {
      double number = jsc_value_to_double(value);
      if (!std::isfinite(number)) return nullptr;  // as JSON.stringify writes NaN and Infinity
      if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
        return static_cast<std::int64_t>(number);
      }
      return number;
    }
    if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value) || jsc_value_is_function(value)) return nullptr;
    if (jsc_value_is_array(value)) {
      JSCValue* length_value = jsc_value_object_get_property(value, "length");
      int length = jsc_value_to_int32(length_value);
      g_object_unref(length_value);
      nlohmann::json list = nlohmann::json::array();
      for (int i = 0; i < length && !failure; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
        list.push_back(read(item, depth + 1));
        g_object_unref(item);
      }
      return list;
    }
    if (jsc_value_is_object(value)) {
      nlohmann::json object = nlohmann::json::object();
      char** names = jsc_value_object_enumerate_properties(value);
      for (char** name = names; name && *name && !failure; ++name) {
        JSCValue* member = jsc_value_object_get_property(value, *name);
        if (!jsc_value_is_undefined(member) && !jsc_value_is_function(member)) {
          object[*name] = read(member, depth + 1);
        }
        g_object_unref(member);
      }
      g_strfreev(names);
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
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* result = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return result;
  }
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return jsc_value_new_from_json(context, text.c_str());
}

}  // namespace murmuro::gtk
