# Stand-ins of the cmdlets that the client's scripts call, for the conformance tests. Module auto-loading finds
# them on PSModulePath, as Windows finds NetSecurity, NetAdapter, NetTCPIP, NetConnection and the service cmdlets.
@{
    RootModule        = 'ZephynStandIns.psm1'
    ModuleVersion     = '1.0'
    GUID              = '5b0e7f0c-2a41-4c8e-9d3f-7a1c3e9b5d21'
    FunctionsToExport = @('Get-NetFirewallRule', 'New-NetFirewallRule', 'Set-NetFirewallRule', 'Remove-NetFirewallRule',
        'Get-NetAdapter', 'Get-NetRoute', 'Remove-NetRoute', 'Get-NetConnectionProfile', 'Get-NetFirewallProfile',
        'Set-NetFirewallProfile', 'Get-Service', 'Start-Service')
    CmdletsToExport   = @()
    AliasesToExport   = @()
    VariablesToExport = @()
}
