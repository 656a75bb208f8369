// The whole-system engine's TUN device and what points at it: the routes of
// the networks it carries and its DNS server. Everything that needs root goes
// through the privileged helper. What is about to change is recorded in a
// file first, so that a run after a crash can still put it back.
#pragma once

#include <string>
#include <vector>

// The client's TUN device, which its tun2socks program attaches to.
extern const wchar_t* const kTunDeviceName;
// The DNS server that tun2socks answers on the device.
extern const wchar_t* const kTunDnsAddress;
// The networks routed through the device ("a.b.c.d/n").
const std::vector<std::wstring>& TunRoutes();

// The device exists, is a TUN device and belongs to this user (so tun2socks
// can attach to it without privileges).
bool TunDevicePresent(const std::wstring& device);
// Has the helper make the device, owned by this user; true when it did.
bool AddTunDevice(const std::wstring& device);

// Records the change, then has the helper route every network through the
// device and make the device's DNS server the resolver of every name, in one
// request; IPv6, which the device does not carry, is blocked meanwhile.
// False when that fails; the record stays for RestoreTunNetwork.
bool ApplyTunNetwork(const std::wstring& device, const std::vector<std::wstring>& routes,
                     const std::wstring& dnsAddress);
// Puts back what the record names: every route through the device and its
// DNS settings are dropped (a device that no longer exists has taken both
// with it) and IPv6 is let through again. The record goes once everything
// is back. True when nothing is left to put back.
bool RestoreTunNetwork();
// The record: beside the settings database, else in the user's
// configuration folder.
std::string GetTunNetworkRecordPath();
