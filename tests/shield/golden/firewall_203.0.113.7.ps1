# quillon — Windows Atomic Anti-Leak Firewall Rule Group
# Group name: Quillon-KillSwitch (all rules cleanly removable in one atomic command)
# Variables: 203.0.113.7, 8443, 51820, mihomo.exe

param(
    [Parameter(Mandatory = $true)]
    [ValidateSet("enable", "disable", "status")]
    [string]$Action
)

$ErrorActionPreference = "Stop"
$GroupName = "Quillon-KillSwitch"

function Disable-QuillonFirewall {
    Get-NetFirewallRule -Group $GroupName -ErrorAction SilentlyContinue |
        Remove-NetFirewallRule -ErrorAction SilentlyContinue
    Write-Output "DISABLED"
}

if ($Action -eq "disable") {
    Disable-QuillonFirewall
    exit 0
}

if ($Action -eq "status") {
    $rules = @(Get-NetFirewallRule -Group $GroupName -ErrorAction SilentlyContinue)
    Write-Output ("COUNT=" + $rules.Count)
    exit 0
}

# Enable: clean previous group first for idempotency
Disable-QuillonFirewall | Out-Null

# 1. Block outbound IPv6 leakage on non-loopback paths while shield is active
New-NetFirewallRule -DisplayName "Quillon Block Outbound IPv6" `
    -Group $GroupName -Direction Outbound -Action Block `
    -RemoteAddress "2000::/3" -Protocol Any | Out-Null

# 2. Explicitly allow dedicated VPS primary (TCP) and backup (UDP) ports
New-NetFirewallRule -DisplayName "Quillon Allow Dedicated VPS REALITY" `
    -Group $GroupName -Direction Outbound -Action Allow `
    -RemoteAddress "203.0.113.7" -Protocol TCP -RemotePort 8443 | Out-Null

New-NetFirewallRule -DisplayName "Quillon Allow Dedicated VPS Hysteria2" `
    -Group $GroupName -Direction Outbound -Action Allow `
    -RemoteAddress "203.0.113.7" -Protocol UDP -RemotePort 51820 | Out-Null

# 3. Block direct outbound UDP/443 (QUIC) leak bypass for non-VPS destinations
New-NetFirewallRule -DisplayName "Quillon Block Direct QUIC Leak" `
    -Group $GroupName -Direction Outbound -Action Block `
    -Protocol UDP -RemotePort 443 | Out-Null

Write-Output "ENABLED"
