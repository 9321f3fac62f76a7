# Enters each call into Frontdoor's records on Windows: watches Telegard's
# LASTON.DAT and runs kotix.exe whenever the board has written it, keeping a
# dated transcript of every run. Start it once beside DOSBox, for example
#   powershell -ExecutionPolicy Bypass -File kotix-after-call.ps1 -BbsHome C:\BBS
# and leave it running; Ctrl-C stops it.
#
#   -BbsHome   the folder that holds kotix.dat (and, by default, the transcript)
#   -DriveC    the Windows folder that DOSBox mounts as C: (KOTIX_DRIVE_C)
#   -Telegard  the board's DOS name of the Telegard folder (seeds a new kotix.dat)
#   -Frontdoor the DOS name of the Frontdoor folder
#   -Program   kotix.exe, or kotix-os2.exe for the OS/2 build
#   -Log       the transcript, by default kotix.log beside kotix.dat
#   -Once      run kotix once now and end, with its exit code (for a logoff batch)
param(
  [string]$BbsHome = 'C:\BBS',
  [string]$DriveC = (Join-Path $BbsHome 'c'),
  [string]$Telegard = 'C:\TG',
  [string]$Frontdoor = 'C:\FD',
  [string]$Program = (Join-Path $PSScriptRoot 'kotix.exe'),
  [string]$Log = (Join-Path $BbsHome 'kotix.log'),
  [switch]$Once
)
$ErrorActionPreference = 'Stop'

$env:KOTIX_DRIVE_C = $DriveC
$env:TELEGARD = $Telegard
$env:FD = $Frontdoor

# One run, as after one call. Its input is empty: should kotix.dat be missing,
# the settings editor makes it with its defaults and ends instead of waiting.
function Invoke-Kotix {
  Set-Content -Path "$Log.in" -Value $null
  Add-Content -Path $Log -Value ("=== {0:yyyy-MM-dd HH:mm:ss} {1}" -f (Get-Date), $Program)
  $run = Start-Process -FilePath $Program -WorkingDirectory $BbsHome -NoNewWindow -Wait -PassThru `
    -RedirectStandardInput "$Log.in" -RedirectStandardOutput "$Log.run" -RedirectStandardError "$Log.err"
  Get-Content -Path "$Log.run", "$Log.err" -Encoding UTF8 | Add-Content -Path $Log -Encoding UTF8
  Remove-Item -Path "$Log.in", "$Log.run", "$Log.err" -ErrorAction SilentlyContinue
  Add-Content -Path $Log -Value ("=== exit code {0}" -f $run.ExitCode)
  if ($run.ExitCode -ne 0) {
    Write-Warning "kotix-after-call: the call was not entered (exit code $($run.ExitCode)), see $Log"
  }
  return $run.ExitCode
}

if ($Once) { exit (Invoke-Kotix) }

# LASTON.DAT in its Windows folder, found without regard to case as kotix
# finds it; DOSBox names it as the board does.
$telegardFolder = Join-Path $DriveC ($Telegard -replace '^[A-Za-z]:\\?', '')
$dataFolder = Join-Path $telegardFolder 'DATA'
$watcher = New-Object System.IO.FileSystemWatcher $dataFolder, 'LASTON.DAT'
$watcher.NotifyFilter = [System.IO.NotifyFilters]'LastWrite, Size, FileName'

Write-Host "kotix-after-call: watching $dataFolder\LASTON.DAT; Ctrl-C stops"
try {
  while ($true) {
    $change = $watcher.WaitForChanged([System.IO.WatcherChangeTypes]::All, 1000)
    if ($change.TimedOut) { continue }
    # The board writes the file in several steps: let it finish first. Calls
    # that come while kotix runs are entered by the next run, which reads the
    # newest caller; kotix enters each call once.
    do {
      $change = $watcher.WaitForChanged([System.IO.WatcherChangeTypes]::All, 2000)
    } until ($change.TimedOut)
    [void](Invoke-Kotix)
  }
} finally {
  $watcher.Dispose()
}
