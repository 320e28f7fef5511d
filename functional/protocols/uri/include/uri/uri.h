// A URI split into scheme, user, password, host, port, path, query,
// fragment and the ";" parameters after the host. Besides web addresses it
// reads the forms of the conferencing world: bare and bracketed IPv6
// addresses, h323 URIs with an empty user part, SIP-style parameters.
#pragma once

#include <map>
#include <string>

namespace uri {

enum scheme_litr { h323 = 0, sip = 1, h320 = 2, brint = 3, http = 4, https = 5, other = 6 };

class uri {
public:
    uri();
    explicit uri(const std::string& s);

    bool empty() const { return empty_; }
    bool valid() const { return valid_; }

    const std::string& scheme() const { return scheme_; }
    // Composed from the parts, not the text as parsed.
    std::string authority() const { return encode_authority(); }
    const std::string& authority_user() const { return authority_user_; }
    const std::string& authority_password() const { return authority_password_; }
    const std::string& authority_host() const { return authority_host_; }
    const std::string& authority_port() const { return authority_port_; }
    const std::string& path() const { return path_; }
    const std::string& query() const { return query_; }
    const std::string& fragment() const { return fragment_; }
    scheme_litr schemelitr() const { return schemelitr_; }
    const std::map<std::string, std::string>& uri_parameters() const { return uri_parameters_; }

    static scheme_litr scheme_fromstring(const std::string& text);
    static std::string scheme_tostring(scheme_litr value);

    std::string uri_parameters_to_string() const;
    std::string encode_authority() const;
    std::string encode_uri() const;
    // The whole URI; empty when not valid.
    std::string str() const;
    // User, host and port only: never the password, nor a user part that
    // may be one (a scheme of no known kind without "//", as in "u:pw@h").
    std::string short_str() const;
    // Every member on its own line, the password masked (and the user, where
    // short_str() leaves it out).
    std::string dump() const;

    void uri_parameter_set(const std::string& name, const std::string& value);
    void uri_parameter_del(const std::string& name);
    // The setters store their value and parse the composed URI again; they
    // return whether the object is still valid.
    bool set_scheme(scheme_litr value);
    bool set_authority_user_and_host(const std::string& user, const std::string& host);
    bool set_authority_port(const std::string& port);
    bool set_path(const std::string& path);
    bool re_decode();

private:
    bool decode(const std::string& s);
    bool decode_authority();
    bool user_may_be_password() const;

    bool empty_ = true;
    bool valid_ = false;
    bool double_slash_ = false;
    bool empty_fragment_ = false;
    std::string scheme_;
    std::string authority_;
    std::string authority_user_;
    std::string authority_password_;
    std::string authority_host_;
    std::string authority_port_;
    std::string path_;
    std::string query_;
    std::string fragment_;
    std::map<std::string, std::string> uri_parameters_;
    scheme_litr schemelitr_ = other;
};

bool operator==(const uri& a, const uri& b);
bool operator!=(const uri& a, const uri& b);

} // namespace uri
