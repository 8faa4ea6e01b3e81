# Each stand-in keeps the real cmdlet's parameter names, parameter sets, pipeline binding and enum types, so that
# PowerShell binds a script's arguments as it would on Windows. What it bound goes to the sandbox's machine, which
# does the work: there is one model of the machine, and the stand-ins only bind and convert.

# The enums of the real cmdlets, with their numbers.
enum Enabled { True = 1; False = 2 }
enum Direction { Inbound = 1; Outbound = 2 }
enum Action { NotConfigured = 0; Allow = 2; Block = 4 }
[Flags()] enum Profile { Any = 0; Domain = 1; Private = 2; Public = 4; NotApplicable = 65535 }
enum GpoBoolean { False = 0; True = 1; NotConfigured = 2 }
enum NetworkCategory { Public = 0; Private = 1; DomainAuthenticated = 2 }
enum NetworkConnectivityLevel { Disconnected = 0; NoTraffic = 1; Subnet = 2; LocalNetwork = 3; Internet = 4 }
enum ServiceControllerStatus { Stopped = 1; StartPending = 2; StopPending = 3; Running = 4; ContinuePending = 5;
    PausePending = 6; Paused = 7 }

$EnumTypes = @{
    Enabled = [Enabled]; Direction = [Direction]; Action = [Action]; Profile = [Profile]; GpoBoolean = [GpoBoolean]
    NetworkCategory = [NetworkCategory]; NetworkConnectivityLevel = [NetworkConnectivityLevel]
    ServiceControllerStatus = [ServiceControllerStatus]
}

$CimPrefix = 'Microsoft.Management.Infrastructure.CimInstance#root/standardcimv2/'

# The parameters that PowerShell adds to every advanced function; Confirm is the cmdlet's to judge.
$Common = @('Verbose', 'Debug', 'ErrorAction', 'WarningAction', 'InformationAction', 'ProgressAction',
    'ErrorVariable', 'WarningVariable', 'InformationVariable', 'OutVariable', 'OutBuffer', 'PipelineVariable',
    'WhatIf', 'InputObject')

function ConvertTo-Wire($Value) {
    if ($null -eq $Value) { return $null }
    if ($Value -is [System.Management.Automation.SwitchParameter]) { return $Value.IsPresent }
    if ($Value -is [enum]) { return $Value.ToString() }
    if ($Value -is [array]) { return , @($Value | ForEach-Object { ConvertTo-Wire $_ }) }
    if ($Value -is [psobject] -and $Value.PSObject.TypeNames[0].StartsWith($CimPrefix)) {
        $properties = @($Value.PSObject.Properties | ForEach-Object {
                @{ name = $_.Name; value = ConvertTo-Wire $_.Value } })
        return @{ type = $Value.PSObject.TypeNames[0].Substring($CimPrefix.Length); properties = $properties }
    }
    if ($Value -is [bool] -or $Value -is [int] -or $Value -is [long] -or $Value -is [uint32]) { return $Value }
    return [string]$Value
}

function ConvertFrom-Wire($Item) {
    if ($null -eq $Item) { return $null }
    if ($Item -is [psobject] -and $null -ne $Item.PSObject.Properties['enum']) {
        return [Enum]::ToObject($EnumTypes[$Item.enum], [int64]$Item.value)
    }
    if ($Item -is [psobject] -and $null -ne $Item.PSObject.Properties['type']) {
        $object = [pscustomobject]@{}
        foreach ($property in $Item.properties) {
            $object | Add-Member -NotePropertyName $property.name -NotePropertyValue (ConvertFrom-Wire $property.value)
        }
        $object.PSObject.TypeNames.Insert(0, $CimPrefix + $Item.type)
        return $object
    }
    if ($Item -is [array]) { return , @($Item | ForEach-Object { ConvertFrom-Wire $_ }) }
    return $Item
}

function Send-Request([string] $Json) {
    $client = [System.Net.Sockets.TcpClient]::new('127.0.0.1', [int]$env:ZEPHYN_STAND_IN_PORT)
    try {
        $encoding = [System.Text.UTF8Encoding]::new($false)
        $stream = $client.GetStream()
        $writer = [System.IO.StreamWriter]::new($stream, $encoding)
        $writer.WriteLine($Json)
        $writer.Flush()
        $reader = [System.IO.StreamReader]::new($stream, $encoding)
        return $reader.ReadLine() | ConvertFrom-Json -NoEnumerate -DateKind String
    } finally {
        $client.Dispose()
    }
}

# The parameters that take wildcard patterns, and the names that their patterns are matched against. The machine
# matches them by the sandbox's own rules; each pattern goes to it with what PowerShell's own WildcardPattern (letter
# case ignored, as the CIM cmdlets match) makes of it, and the machine holds its matching to that.
$PatternParameters = @{
    'Get-NetFirewallRule/DisplayName' = 'rules'; 'Set-NetFirewallRule/DisplayName' = 'rules'
    'Remove-NetFirewallRule/DisplayName' = 'rules'; 'New-NetFirewallRule/InterfaceAlias' = 'adapters'
    'Get-NetAdapter/Name' = 'adapters'
}

function Get-PatternMatch([string] $Kind, $Patterns) {
    $names = (Send-Request (@{ world = $env:ZEPHYN_STAND_IN_WORLD; names = $Kind } | ConvertTo-Json -Compress)).names
    foreach ($pattern in @($Patterns)) {
        $matched = $null
        try {
            $wildcard = [System.Management.Automation.WildcardPattern]::new([string]$pattern,
                [System.Management.Automation.WildcardOptions]::IgnoreCase)
            $matched = @($names | Where-Object { $wildcard.IsMatch($_) })
        } catch {
            # An invalid pattern (an unclosed bracket) matches nothing: the machine must refuse it too.
        }
        @{ kind = $Kind; pattern = [string]$pattern; matched = $matched }
    }
}

# Hands the call to the machine and gives its output back; its errors follow the caller's -ErrorAction.
function Invoke-Machine($Caller, [string] $Cmdlet, $Bound, $Piped) {
    $arguments = @{}
    $wildcards = @{}
    foreach ($key in $Bound.Keys) {
        if ($Common -notcontains $key -and $key -ne 'All') { $arguments[$key] = ConvertTo-Wire $Bound[$key] }
        $kind = $PatternParameters["$Cmdlet/$key"]
        if ($kind) { $wildcards[$key] = @(Get-PatternMatch $kind $Bound[$key]) }
    }
    $request = @{
        world = $env:ZEPHYN_STAND_IN_WORLD; cmdlet = $Cmdlet; bound = $arguments; wildcards = $wildcards
        input = @($Piped | Where-Object { $null -ne $_ } | ForEach-Object { ConvertTo-Wire $_ })
    }
    $reply = Send-Request ($request | ConvertTo-Json -Depth 12 -Compress)
    foreach ($message in $reply.errors) {
        $Caller.WriteError([System.Management.Automation.ErrorRecord]::new(
                [Microsoft.PowerShell.Commands.WriteErrorException]::new($message), 'CmdletizationQuery_NotFound',
                [System.Management.Automation.ErrorCategory]::ObjectNotFound, $null))
    }
    if ($null -ne $reply.terminating) {
        $Caller.ThrowTerminatingError([System.Management.Automation.ErrorRecord]::new(
                [System.Management.Automation.RuntimeException]::new($reply.terminating), 'Machine',
                [System.Management.Automation.ErrorCategory]::InvalidArgument, $null))
    }
    foreach ($item in $reply.output) { ConvertFrom-Wire $item }
}

function Get-NetFirewallRule {
    [CmdletBinding(DefaultParameterSetName = 'GetAll')]
    param(
        [Parameter(ParameterSetName = 'GetAll')] [switch] $All,
        [Parameter(ParameterSetName = 'ByName', Mandatory, Position = 0)] [string[]] $Name,
        [Parameter(ParameterSetName = 'ByDisplayName', Mandatory)] [string[]] $DisplayName,
        [Parameter(ParameterSetName = 'ByQuery')] [Enabled[]] $Enabled,
        [Parameter(ParameterSetName = 'ByQuery')] [Direction[]] $Direction,
        [Parameter(ParameterSetName = 'ByQuery')] [Action[]] $Action,
        [string] $PolicyStore
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

# Its syntax has no positional parameter: every argument is given by name.
function New-NetFirewallRule {
    [CmdletBinding(PositionalBinding = $false)]
    param(
        [Parameter(Mandatory)] [string] $DisplayName,
        [string] $Name,
        [string] $Description,
        [Direction] $Direction,
        [Action] $Action,
        [Enabled] $Enabled,
        [Profile] $Profile,
        [string] $Program,
        [string] $Protocol,
        [string[]] $LocalPort,
        [string[]] $RemotePort,
        [string[]] $RemoteAddress,
        [string[]] $InterfaceAlias,
        [string] $PolicyStore
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

function Set-NetFirewallRule {
    [CmdletBinding(DefaultParameterSetName = 'ByName')]
    param(
        [Parameter(ParameterSetName = 'ByName', Mandatory, Position = 0)] [string[]] $Name,
        [Parameter(ParameterSetName = 'ByDisplayName', Mandatory)] [string[]] $DisplayName,
        [Parameter(ParameterSetName = 'InputObject', Mandatory, ValueFromPipeline)] [psobject[]] $InputObject,
        [Enabled] $Enabled,
        [Action] $Action,
        [Direction] $Direction,
        [Profile] $Profile,
        [string] $NewDisplayName,
        [string] $PolicyStore
    )
    begin { $piped = [System.Collections.Generic.List[object]]::new() }
    process { if ($InputObject) { $piped.AddRange([object[]]$InputObject) } }
    # A CIM cmdlet works per object piped in: piped nothing, it does nothing.
    end {
        if ($PSCmdlet.ParameterSetName -ne 'InputObject' -or $piped.Count -gt 0) {
            Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters $piped
        }
    }
}

# With no argument it takes every rule: its default parameter set is GetAll, as Get-NetFirewallRule's is.
function Remove-NetFirewallRule {
    [CmdletBinding(SupportsShouldProcess, DefaultParameterSetName = 'GetAll')]
    param(
        [Parameter(ParameterSetName = 'GetAll')] [switch] $All,
        [Parameter(ParameterSetName = 'ByName', Mandatory, Position = 0)] [string[]] $Name,
        [Parameter(ParameterSetName = 'ByDisplayName', Mandatory)] [string[]] $DisplayName,
        [Parameter(ParameterSetName = 'InputObject', Mandatory, ValueFromPipeline)] [psobject[]] $InputObject,
        [string] $PolicyStore
    )
    begin { $piped = [System.Collections.Generic.List[object]]::new() }
    process { if ($InputObject) { $piped.AddRange([object[]]$InputObject) } }
    # A CIM cmdlet works per object piped in: piped nothing, it does nothing.
    end {
        if (($PSCmdlet.ParameterSetName -ne 'InputObject' -or $piped.Count -gt 0) -and
            $PSCmdlet.ShouldProcess('MSFT_NetFirewallRule', 'Remove')) {
            Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters $piped
        }
    }
}

function Get-NetAdapter {
    [CmdletBinding(DefaultParameterSetName = 'ByName')]
    param(
        [Parameter(ParameterSetName = 'ByName', Position = 0)] [string[]] $Name,
        [Parameter(ParameterSetName = 'ByInterfaceDescription', Mandatory)] [string[]] $InterfaceDescription,
        [Parameter(ParameterSetName = 'ByInterfaceIndex', Mandatory)] [uint32[]] $InterfaceIndex,
        [switch] $Physical,
        [switch] $IncludeHidden
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

function Get-NetRoute {
    [CmdletBinding()]
    param(
        [Parameter(Position = 0)] [string[]] $DestinationPrefix,
        [uint32[]] $InterfaceIndex,
        [string[]] $InterfaceAlias,
        [string[]] $NextHop,
        [string] $PolicyStore
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

# Its default parameter set is ByName, with [[-DestinationPrefix]] first: run alone it removes every route, as
# documented. Routes piped in are the InputObject set; piped nothing, it is not run. Either way it asks first
# (ConfirmImpact High), so -Confirm:$false is needed where no one can answer.
function Remove-NetRoute {
    [CmdletBinding(SupportsShouldProcess, ConfirmImpact = 'High', DefaultParameterSetName = 'ByName')]
    param(
        [Parameter(ParameterSetName = 'InputObject', Mandatory, ValueFromPipeline)] [psobject[]] $InputObject,
        [Parameter(ParameterSetName = 'ByName', Position = 0)] [string[]] $DestinationPrefix,
        [Parameter(ParameterSetName = 'ByName')] [string] $PolicyStore
    )
    begin {
        $piped = [System.Collections.Generic.List[object]]::new()
        # A cmdlet that cannot ask fails as a whole ($? false); a function's failed call alone would not.
        function Confirm-Route($Target) {
            try { $PSCmdlet.ShouldProcess($Target, 'Delete Route') } catch { $PSCmdlet.ThrowTerminatingError($_) }
        }
    }
    process {
        foreach ($route in $InputObject) {
            if (Confirm-Route $route.DestinationPrefix) { $piped.Add($route) }
        }
    }
    end {
        if ($PSCmdlet.ParameterSetName -eq 'ByName' -and -not $MyInvocation.ExpectingInput) {
            if (Confirm-Route 'MSFT_NetRoute') {
                Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
            }
        } elseif ($piped.Count -gt 0) {
            Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters $piped
        }
    }
}

# Its one parameter set (Default) has no positional parameter.
function Get-NetConnectionProfile {
    [CmdletBinding(PositionalBinding = $false)]
    param(
        [string[]] $Name,
        [string[]] $InterfaceAlias,
        [uint32[]] $InterfaceIndex,
        [NetworkCategory[]] $NetworkCategory,
        [NetworkConnectivityLevel[]] $IPv4Connectivity,
        [NetworkConnectivityLevel[]] $IPv6Connectivity
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

function Get-NetFirewallProfile {
    [CmdletBinding(DefaultParameterSetName = 'GetAll')]
    param(
        [Parameter(ParameterSetName = 'ByName', Mandatory, Position = 0)] [Alias('Profile')] [string[]] $Name,
        [Parameter(ParameterSetName = 'GetAll')] [switch] $All,
        [string] $PolicyStore
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

function Set-NetFirewallProfile {
    [CmdletBinding(DefaultParameterSetName = 'ByName')]
    param(
        [Parameter(ParameterSetName = 'ByName', Position = 0)] [Alias('Profile')] [string[]] $Name,
        [Parameter(ParameterSetName = 'InputObject', Mandatory, ValueFromPipeline)] [psobject[]] $InputObject,
        [GpoBoolean] $Enabled,
        [Action] $DefaultOutboundAction,
        [string] $PolicyStore
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

function Get-Service {
    [CmdletBinding(DefaultParameterSetName = 'Default')]
    param(
        [Parameter(ParameterSetName = 'Default', Position = 0, ValueFromPipelineByPropertyName)] [Alias('ServiceName')]
        [string[]] $Name,
        [Parameter(ParameterSetName = 'DisplayName', Mandatory)] [string[]] $DisplayName
    )
    Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
}

function Start-Service {
    [CmdletBinding(SupportsShouldProcess, DefaultParameterSetName = 'Default')]
    param(
        [Parameter(ParameterSetName = 'Default', Mandatory, Position = 0, ValueFromPipelineByPropertyName)]
        [Alias('ServiceName')] [string[]] $Name,
        [Parameter(ParameterSetName = 'DisplayName', Mandatory)] [string[]] $DisplayName,
        [switch] $PassThru
    )
    if ($PSCmdlet.ShouldProcess($Name, 'Start-Service')) {
        Invoke-Machine $PSCmdlet $MyInvocation.MyCommand.Name $PSBoundParameters @()
    }
}
