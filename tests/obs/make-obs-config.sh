#!/bin/sh
# Writes a fresh OBS Studio 29 configuration that starts without a wizard or dialog, with the
# WebSocket server on and protected by a password, and one scene collection:
#   scene "Main" (on air) with the colour sources "Background" and "Game";
#   the sound input "Mic" (PulseAudio), in no scene.
#
#   make-obs-config.sh <config root> <password> [port]
#
# The config root becomes $XDG_CONFIG_HOME; OBS reads $XDG_CONFIG_HOME/obs-studio. OBS 29's
# obs-websocket (5.1) keeps its settings in global.ini, section [OBSWebSocket].
set -eu
root=$1
password=$2
port=${3:-4455}
obs="$root/obs-studio"
rm -rf "$obs"
mkdir -p "$obs/basic/profiles/Velmora" "$obs/basic/scenes"

cat >"$obs/global.ini" <<EOF
[General]
FirstRun=true
LastVersion=486539266
Pre19Defaults=false
Pre21Defaults=false
Pre23Defaults=false
Pre24.1Defaults=false
EnableAutoUpdates=false
ConfirmOnExit=false
MaxLogs=10

[BasicWindow]
SysTrayEnabled=true
SysTrayWhenStarted=false
SysTrayMinimizeToTray=true
ShowTransitions=false
PreviewEnabled=false
WarnBeforeStartingStream=false
WarnBeforeStoppingStream=false
WarnBeforeStoppingRecord=false

[Basic]
Profile=Velmora
ProfileDir=Velmora
SceneCollection=Velmora
SceneCollectionFile=Velmora
ConfigOnNewProfile=false

[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$port
AlertsEnabled=false
DebugEnabled=false
AuthRequired=true
ServerPassword=$password
EOF

cat >"$obs/basic/profiles/Velmora/basic.ini" <<EOF
[General]
Name=Velmora

[Video]
BaseCX=1280
BaseCY=720
OutputCX=1280
OutputCY=720
FPSType=0
FPSCommon=10

[Audio]
SampleRate=48000
ChannelSetup=Stereo

[Output]
Mode=Simple

[SimpleOutput]
FilePath=$root/recordings
EOF

cat >"$obs/basic/scenes/Velmora.json" <<'EOF'
{
  "name": "Velmora",
  "current_scene": "Main",
  "current_program_scene": "Main",
  "scene_order": [{ "name": "Main" }],
  "current_transition": "Cut",
  "transition_duration": 0,
  "transitions": [],
  "groups": [],
  "quick_transitions": [],
  "saved_projectors": [],
  "modules": {},
  "sources": [
    {
      "id": "scene", "versioned_id": "scene", "name": "Main",
      "settings": {
        "id_counter": 2,
        "custom_size": false,
        "items": [
          { "id": 1, "name": "Background", "visible": true, "locked": false,
            "pos": { "x": 0.0, "y": 0.0 }, "scale": { "x": 1.0, "y": 1.0 }, "rotation": 0.0, "align": 5 },
          { "id": 2, "name": "Game", "visible": true, "locked": false,
            "pos": { "x": 640.0, "y": 360.0 }, "scale": { "x": 1.0, "y": 1.0 }, "rotation": 0.0, "align": 5 }
        ]
      }
    },
    {
      "id": "color_source", "versioned_id": "color_source_v3", "name": "Background",
      "settings": { "color": 4286590976, "width": 1280, "height": 720 }
    },
    {
      "id": "color_source", "versioned_id": "color_source_v3", "name": "Game",
      "settings": { "color": 4278255615, "width": 320, "height": 180 }
    },
    {
      "id": "pulse_input_capture", "versioned_id": "pulse_input_capture", "name": "Mic",
      "settings": { "device_id": "default" }
    }
  ]
}
EOF
