/*
 * Turns the settings text into a TUpdateSettings. Each line that is not blank or a "#" comment is
 * split at its first "=", both sides are trimmed, and the key picks the field to fill. Numbers are
 * range-checked and unknown keys are rejected. LoadUpdateSettings reads the whole file, parses it,
 * then ties a relative ca_file to the settings file's directory. Every error is a
 * std::runtime_error that names the line and the key but never the value.
 */
#include "updater/update_settings.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace upd {

namespace {

// Carriage returns count as blanks because getline leaves the "\r" of CRLF line endings in place.
// An all-blank text gives an empty string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// from_chars must use up the whole value, so "21x" throws. An empty value throws too, and so does
// an overflow, since from_chars reports it as an error. With max 65535, port 0 or 70000 throws.
int ParsePositive(const std::string& value, int lineNumber, const std::string& key, int max) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < 1 || number > max)
    throw std::runtime_error("settings line " + std::to_string(lineNumber) + ": bad " + key);
  return number;
}

}  // namespace

std::string TUpdateSettings::PublicKeyPem() const {
  if (PublicKey.empty()) return {};
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  // Cuts the base64 body into lines of 64 characters. A 100-character body gives a line of 64 and
  // a line of 36.
  for (std::size_t i = 0; i < PublicKey.size(); i += 64) pem += PublicKey.substr(i, 64) + "\n";
  pem += "-----END PUBLIC KEY-----\n";
  return pem;
}

TUpdateSettings ParseUpdateSettings(const std::string& text) {
  TUpdateSettings settings;
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in a message matches the
    // line in the file.
    ++lineNumber;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const auto equals = trimmed.find('=');
    if (equals == std::string::npos)
      throw std::runtime_error("settings line " + std::to_string(lineNumber) + ": no '='");
    const std::string key = Trim(trimmed.substr(0, equals));
    // Only the first "=" splits the line, so a password that contains "=" is kept whole.
    const std::string value = Trim(trimmed.substr(equals + 1));
    // A key that appears twice keeps its last value.
    if (key == "host") settings.Host = value;
    else if (key == "port") settings.Port = ParsePositive(value, lineNumber, key, 65535);
    else if (key == "user") settings.User = value;
    else if (key == "password") settings.Password = value;
    else if (key == "remote_dir") settings.RemoteDir = value;
    else if (key == "public_key") settings.PublicKey = value;
    else if (key == "connect_timeout")
      settings.ConnectTimeoutSeconds = ParsePositive(value, lineNumber, key, 3600);
    else if (key == "stall_timeout")
      settings.StallTimeoutSeconds = ParsePositive(value, lineNumber, key, 3600);
    else if (key == "tls") {
      // Any other value throws, and an empty one does too.
      if (value != "required" && value != "optional")
        throw std::runtime_error("settings line " + std::to_string(lineNumber) +
                                 ": tls must be 'required' or 'optional'");
      settings.RequireTls = value == "required";
    } else if (key == "ca_file")
      settings.CaFile = value;
    else
      throw std::runtime_error("settings line " + std::to_string(lineNumber) + ": unknown key '" +
                               key + "'");
  }
  // Checked after every line has been read, so keys may come in any order. A key given with an
  // empty value counts as missing.
  if (settings.Host.empty() || settings.User.empty() || settings.Password.empty())
    throw std::runtime_error("settings: host, user and password are required");
  return settings;
}

TUpdateSettings LoadUpdateSettings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open settings file " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TUpdateSettings settings = ParseUpdateSettings(text);
  // For example, "dir/Update.conf" with "ca_file = ca.pem" gives "dir/ca.pem". Absolute paths are
  // kept as they are.
  if (!settings.CaFile.empty() && std::filesystem::path(settings.CaFile).is_relative())
    settings.CaFile = (std::filesystem::path(path).parent_path() / settings.CaFile).string();
  return settings;
}

}  // namespace upd
