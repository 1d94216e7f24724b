#pragma once

// The forms that the one masking rule set must catch, each in several spellings, and texts it must leave
// alone. Both the client's log and the helper's error-output buffer are tested against this one table.

#include <string>
#include <vector>

namespace redacttest {

struct RedactCase {
    std::string in;
    std::string out;
};

// A literal whole, NUL bytes included.
template <size_t N> std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

inline const std::vector<RedactCase>& redactCases() {
    static const std::vector<RedactCase> cases{
        // Subscription ids in "/s/" paths: eight or more letters and digits.
        {"https://p.example/s/abcdefg", "https://p.example/s/abcdefg"},
        {"https://p.example/s/abcDEF12/profile?x=1", "https://p.example/s/***/profile?x=1"},
        // Query parameters: the name keeps its case, the value ends at "&", "#", white space or a quote.
        {"https://h/api?Token=abc123&lang=en", "https://h/api?Token=***&lang=en"},
        {"https://h/api?TOKEN=abc123#frag", "https://h/api?TOKEN=***#frag"},
        {"get /x?access_token=T0k#frag done", "get /x?access_token=***#frag done"},
        {"verify=123456 auth_data=a.b.c&auth=zz", "verify=*** auth_data=***&auth=***"},
        {"?apikey=K1&client_secret=S2&password=p%20w", "?apikey=***&client_secret=***&password=***"},
        {"keyboard?keys=1&key=v", "keyboard?keys=1&key=***"},
        // Parameter names percent-encoded, in part or whole, in plain and in encoded URLs.
        {"https://h/api?to%6Ben=abc123&x=1", "https://h/api?to%6Ben=***&x=1"},
        {"?api%5Fkey=K1&%70%61%73%73%77%6F%72%64=p", "?api%5Fkey=***&%70%61%73%73%77%6F%72%64=***"},
        {"u=%3Fac%63ess_token%3Dabc%26n%3D1", "u=%3Fac%63ess_token%3D***%26n%3D1"},
        {"a%3Db%3Dc%3Dtok%65n%3Dv", "a%3Db%3Dc%3Dtok%65n%3D***"},
        {R"({"url":"https://h/s?token=abc"})", R"({"url":"https://h/s?token=***"})"},
        // Blanks around "=".
        {"token = abc123 next", "token = *** next"},
        {"password =hunter2", "password =***"},
        {"Secret=\tx9 end", "Secret=\t*** end"},
        // Parameters inside an encoded URL, encoded once or twice, "=" in either case.
        {"https://a/?u=https%3A%2F%2Fb%2F%3Ftoken%3Dabc%26x%3D1",
         "https://a/?u=https%3A%2F%2Fb%2F%3Ftoken%3D***%26x%3D1"},
        {"next=%2Fsub%3Fpassword%3dp4ss%23top", "next=%2Fsub%3Fpassword%3d***%23top"},
        {"r=%253Ftoken%253Dabc%2526y%253D2", "r=%253Ftoken%253D***%2526y%253D2"},
        // Credential members of JSON and YAML text, with blanks, quoted values whole.
        {R"({"password": "hunter 22", "port": 1})", R"({"password": "***", "port": 1})"},
        {R"({"password" : "x", "a" : 1})", R"({"password" : "***", "a" : 1})"},
        {R"({'Secret':'a b c'})", R"({'Secret':'***'})"},
        {R"({"token":"a\"b c","n":2})", R"({"token":"***","n":2})"},
        {R"({"uuid": "0f6c1e2a-7b4d-4c1e-9a3b-2d5e6f708192"})", R"({"uuid": "***"})"},
        {"  secret: s3cr3t", "  secret: ***"},
        {"  private-key: abc123, next: 1", "  private-key: ***, next: 1"},
        {"proxy-password: p@ss", "proxy-password: ***"},
        // Key members and API-key headers.
        {R"({"key": "abc123", "n": 1})", R"({"key": "***", "n": 1})"},
        {"  api-key: sk-live-123", "  api-key: ***"},
        {R"({"Api_Key":"v1","keys":2})", R"({"Api_Key":"***","keys":2})"},
        {"X-API-Key: 9f8e7d6c5b4a\r\nAccept: */*", "X-API-Key: ***\r\nAccept: */*"},
        // YAML block scalars: every line of the block, which ends at a line no deeper than its key.
        {"token: |\n  line1\n  line2\nnext: 1", "token: |\n  ***\n  ***\nnext: 1"},
        {"proxies:\n  - name: a\n    password: >-\n      abc\n\n      def\n    port: 1",
         "proxies:\n  - name: a\n    password: >-\n      ***\n\n      ***\n    port: 1"},
        {"- secret: |2  # kept\r\n    abc\r\n  name: x", "- secret: |2  # kept\r\n    ***\r\n  name: x"},
        // Authorisation headers of every scheme, Digest to the end of the line.
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
        {"authorization: bearer eyJabc.def", "authorization: ***"},
        {"Authorization=Basic dXNlcjpw, next", "Authorization=***, next"},
        {R"(Authorization: Digest username="bob", realm="r", nonce="n1", response="6629fae49393a05397450978507c4ef1")",
         "Authorization: ***"},
        {R"(Proxy-Authorization: Digest username="bob", response="ab12")"
         "\nnext line",
         "Proxy-Authorization: ***\nnext line"},
        {R"({"Authorization":"Digest username=\"bob\", response=\"ab\"","a":1})",
         R"({"Authorization":"***","a":1})"},
        {R"({"authorization":"Bearer abc","a":1})", R"({"authorization":"***","a":1})"},
        {"AUTHORIZATION : Negotiate YIIabc; rest", "AUTHORIZATION : ***; rest"},
        // A scheme whose credential is quoted is masked to the end of the line, as any other value.
        {R"(Authorization: Bearer "tok en", next)", "Authorization: ***"},
        // Bearer credentials of eight or more characters, the word in any case.
        {"Bearer abc", "Bearer abc"},
        {"Bearer  ab.cd_ef|gh-ij next", "Bearer  *** next"},
        {"Bearer abc+def/ghi==", "Bearer ***"},
        {"bearer abcdefghijkl", "bearer ***"},
        {"got BEARER abcdefghijkl", "got BEARER ***"},
        {"bearer short", "bearer short"},
        // URL user information, also with "@" or "/" in the password, encoded, or without a password.
        {"socks5://user:pa55@1.2.3.4:1080/x", "socks5://***@1.2.3.4:1080/x"},
        {"http://u:p@ss@host:80/x", "http://***@host:80/x"},
        {"http://u:pa/ss@host:80/x", "http://***@host:80/x"},
        {"HTTPS://token@host/x", "HTTPS://***@host/x"},
        {"u=https%3A%2F%2Fuser%3Ap%40ss%40host%2Fx", "u=https%3A%2F%2F***%40host%2Fx"},
        {R"({"server":"ss://YWVzOnB3@h:8388#n"})", R"({"server":"ss://***@h:8388#n"})"},
        // User information that holds "/", "?" or "#", as base64 and passwords do.
        {"ss://Y2hhY2hh/cG9seQ==@1.2.3.4:8388#tag", "ss://***@1.2.3.4:8388#tag"},
        {"ss://YWVz?OnB3@h:8388/?plugin=x#n", "ss://***@h:8388/?plugin=x#n"},
        {"ss://YWVz#OnB3@[2001:db8::1]:8388#n", "ss://***@[2001:db8::1]:8388#n"},
        {"http://u:pa?ss@host/x", "http://***@host/x"},
        {"http://u:p#w@host/x?next=a@b", "http://***@host/x?next=a@b"},
        // Scheme-relative URLs.
        {"url=//user:pa55@1.2.3.4:1080/x", "url=//***@1.2.3.4:1080/x"},
        {R"({"u":"//alice:s3cr3t@host/x"})", R"({"u":"//***@host/x"})"},
        {"//u:p/w@host:80", "//***@host:80"},
        // An authority with a host and a port after its "@" is whole: a later "@" does not take it further
        // (and its masked form is masked again unchanged).
        {"socks5://u:p@h:1080/x?via=a@b:1", "socks5://***@h:1080/x?via=a@b:1"},
        {"x=//u:p@s@//u:p@s@h:44//u:p@s@h:44", "x=//***@h:44//u:p@s@h:44"},
        // A URL start right after a scheme-relative "//" or a scheme begins a URL of its own: the user
        // information before it is empty, so that masking the inner URL leaves nothing for the outer one to
        // take in when the output is masked again.
        {bytes("5?h,tp\"%3A%2F%2Fa\0"
               "3Ab/40h%/2F%3Ftoken%3Cv%26n%3D1 (//{@b@c:1) [//%3A%2F%2Fa%3Ab/40hu:p@h/x\""),
         bytes("5?h,tp\"%3A%2F%2Fa\0"
               "3Ab/40h%/2F%3Ftoken%3Cv%26n%3D1 (//***@c:1) [//%3A%2F%2F***@h/x\"")},
        {"u=//%3A%2F%2Fuser%3Apw/x@host/y", "u=//%3A%2F%2F***@host/y"},
        {"a https://user://://:pa@ss@host.example:443/x", "a https://user://://***@host.example:443/x"},
        // A mask that takes in the URL start that ended another URL's user information: the text is masked
        // until nothing changes, so that the output masked again is unchanged.
        {"https://u:p@h:443,s/?token=ahttps://u:p@h:443/s/?token=b&xs@h:443/s/x=1",
         "https://***@h:443/s/x=1"},
        // The device header and its installation id.
        {"X-OB-Device: v1;0123456789abcdef0123456789abcdef;windows;PC-1;1.4.2", "X-OB-Device: ***"},
        {"x-ob-device=v1;0123456789abcdef0123456789abcdef", "x-ob-device=***"},
        {"header v1;0123456789abcdef0123456789abcdef;windows", "header v1;***;windows"},
        // Nothing to mask.
        {"GET https://example.com/path?a=1 took 20 ms", "GET https://example.com/path?a=1 took 20 ms"},
        {"see https://host.test/a@b and mailto:x@y", "see https://host.test/a@b and mailto:x@y"},
        {"http://host:8080/@user/post", "http://host:8080/@user/post"},
        {"https://h/x?next=u@b and https://h/p#me@home", "https://h/x?next=u@b and https://h/p#me@home"},
        {"a // b@c, path//x@y:80", "a // b@c, path//x@y:80"},
        {"at 12:30:45 keys: value, size=5", "at 12:30:45 keys: value, size=5"},
        {"nothing secret here: 東京 ✓", "nothing secret here: 東京 ✓"},
        {"", ""},
    };
    return cases;
}

} // namespace redacttest
