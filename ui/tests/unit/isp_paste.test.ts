import { describe, expect, it } from "vitest";
import { parse_isp_paste, type PastedIsp } from "../../src/helpers/isp_paste";

const isp = (fields: Partial<PastedIsp> & Pick<PastedIsp, "server" | "port">): PastedIsp => ({
  protocol: "socks5",
  explicit_protocol: false,
  username: null,
  password: null,
  ...fields,
});

describe("parse_isp_paste", () => {
  const cases: [string, string, PastedIsp | null][] = [
    // colon form
    ["four pieces keep extra colons in the password", "1.2.3.4:8080:user:pa:ss",
      isp({ server: "1.2.3.4", port: 8080, username: "user", password: "pa:ss", protocol: "http" })],
    ["two pieces have no credentials", "1.2.3.4:1080", isp({ server: "1.2.3.4", port: 1080 })],
    ["three pieces do not parse", "1.2.3.4:1080:user", null],
    ["one piece does not parse", "1.2.3.4", null],
    ["pieces are trimmed, blank credentials become null", "  host.example : 3128 :  : ",
      isp({ server: "host.example", port: 3128, protocol: "http" })],
    ["an unknown port is socks5", "5.6.7.8:51524:u:p", isp({ server: "5.6.7.8", port: 51524, username: "u", password: "p" })],
    ["every known HTTP port is http", "5.6.7.8:9000", isp({ server: "5.6.7.8", port: 9000, protocol: "http" })],
    ["port 0 does not parse", "1.2.3.4:0:u:p", null],
    ["port 70000 does not parse", "1.2.3.4:70000", null],
    ["a port with letters does not parse", "1.2.3.4:80a", null],
    ["an empty server does not parse", " :1080", null],
    ["blank text does not parse", "   ", null],
    // spaces or tabs in place of colons
    ["spaces split like colons", "127.0.0.1 11080 isp secret",
      isp({ server: "127.0.0.1", port: 11080, username: "isp", password: "secret" })],
    ["tabs and runs of spaces split like colons", "5.6.7.8\t8080 \t user\t\tpw",
      isp({ server: "5.6.7.8", port: 8080, username: "user", password: "pw", protocol: "http" })],
    ["two spaced pieces have no credentials", "1.2.3.4  1080", isp({ server: "1.2.3.4", port: 1080 })],
    ["three spaced pieces do not parse", "1.2.3.4 1080 user", null],
    ["five spaced pieces cannot say where the password ends", "1.2.3.4 1080 user pass word", null],
    ["a spaced port out of range does not parse", "1.2.3.4 99999 u p", null],
    // at-sign form
    ["credentials before the at-sign", "user:pass@1.2.3.4:12323",
      isp({ server: "1.2.3.4", port: 12323, username: "user", password: "pass", protocol: "http" })],
    ["credentials without a colon are only a user name", "user@1.2.3.4:1080",
      isp({ server: "1.2.3.4", port: 1080, username: "user" })],
    ["the last at-sign splits, the first colon splits the credentials", "us:p@ss:x@1.2.3.4:1080",
      isp({ server: "1.2.3.4", port: 1080, username: "us", password: "p@ss:x" })],
    ["credentials are not trimmed", " u :p @1.2.3.4:1080", isp({ server: "1.2.3.4", port: 1080, username: "u ", password: "p " })],
    ["a right part without a port does not parse", "user:pass@1.2.3.4", null],
    ["a right part starting with its only colon does not parse", "user:pass@:1080", null],
    ["an at-sign form with port 0 does not parse", "u:p@1.2.3.4:0", null],
    ["empty credentials become null", ":@1.2.3.4:8888", isp({ server: "1.2.3.4", port: 8888, protocol: "http" })],
    // URL form
    ["a socks5h URL decodes a percent-encoded at-sign in the password", "socks5h://user:p%40ss@1.2.3.4:1080",
      isp({ server: "1.2.3.4", port: 1080, username: "user", password: "p@ss", explicit_protocol: true })],
    ["an https URL is http and explicit, whatever the port", "HTTPS://u:p@Proxy.Example:1080/path?q=1",
      isp({ server: "proxy.example", port: 1080, username: "u", password: "p", protocol: "http", explicit_protocol: true })],
    ["an http URL without credentials", "http://1.2.3.4:8080", isp({ server: "1.2.3.4", port: 8080, protocol: "http", explicit_protocol: true })],
    ["a socks5 URL on a known HTTP port stays socks5", "socks5://1.2.3.4:8080",
      isp({ server: "1.2.3.4", port: 8080, explicit_protocol: true })],
    ["an https URL with port 80 reads as having no port", "https://u:p@1.2.3.4:80", null],
    ["a URL without a port does not parse", "socks5://1.2.3.4", null],
    ["a URL with port 0 does not parse", "socks5://1.2.3.4:0", null],
    ["a URL with port 70000 does not parse", "socks5://1.2.3.4:70000", null],
    ["a URL with a broken percent escape does not parse", "socks5://u:%zz@1.2.3.4:1080", null],
    ["an unknown scheme falls to the other forms", "ftp://1.2.3.4:21", null],
  ];

  it.each(cases)("%s", (_, text, expected) => {
    expect(parse_isp_paste(text)).toEqual(expected);
  });
});
