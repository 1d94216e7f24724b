#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The rules by which the probes recognise the client's own TUN adapter, other tunnels and other proxy
// programs, and the parsers of the Windows tools' output. All pure, so they are tested on captured text.

// One of the client's own adapter names, compared exactly after trimming.
bool isOurTunName(const QString& name);
// The display name of the owner of the first foreign TUN adapter among the names, or none.
std::optional<QString> foreignTunOwnerFromNames(const QStringList& names);
// The display names of other proxy programs among process image names, first occurrence only, in order.
QStringList matchOtherProxyNames(const QStringList& imageNames);
// The same for the output of "tasklist /FO CSV /NH".
QStringList matchOtherProxyProcesses(const QString& tasklistOutput);
// The image names of a "tasklist /FO CSV /NH" listing: the first quoted field of every line.
QStringList parseTasklistImageNames(const QString& output);
// The display name of a program name reported elsewhere, after a leading "vpn:" is removed.
QString thirdPartyProxyDisplayName(const QString& name);
// The display name without a trailing "(服务模式)" in ASCII or full-width parentheses.
QString userFacingProxyName(const QString& displayName);

// The generic owner name that the process list can make more precise.
QString genericClashOwnerName();

// The value of one registry value in "reg query <key> /v <name>" output: the first word after the name and a
// REG_ type, or none.
std::optional<QString> regQueryValue(const QString& output, const QString& valueName);
// Whether "reg query ... /v ProxyEnable" output says the proxy is on (0x1).
bool regProxyEnabled(const QString& output);
// NAME=value for every HTTP_PROXY, HTTPS_PROXY and ALL_PROXY value in "reg query HKCU\Environment" output.
QStringList regEnvironmentProxyVars(const QString& output);

// Whether a proxy server setting ("host:port", or "scheme=host:port;...") names the loopback host and exactly
// this port: ":27890" is not port 7890.
bool proxyServerNamesPort(const QString& server, int port);

// The proxy environment variable names, in the order they are read.
const QStringList& proxyEnvVarNames();

} // namespace qv
