# A PulseAudio server of the test user whose default microphone hears a 440 Hz sine (amplitude
# 1/2, -9 dB RMS). The tone plays into a null sink and is taken back as a source: PulseAudio's own
# sine source hands out two-second blocks, far from what a microphone does. What the tests and the
# application play (event sounds, previews) goes to speakers of its own, so the microphone hears
# the tone alone. The default sink is set before the tone starts: a later change of the default
# moves the streams that did not choose their sink, the tone among them.
OV_SERVICES+=(pulseaudio)
start_pulseaudio() {
  local dir="$OV_RUN_DIR/pulse"
  mkdir -p "$dir/state"
  cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=ov_null rate=48000
load-module module-null-sink sink_name=ov_speakers rate=48000
set-default-sink ov_speakers
load-module module-sine sink=ov_null frequency=440
load-module module-remap-source master=ov_null.monitor source_name=ov_mic source_properties=device.description=Test-microphone
set-default-source ov_mic
PA
  HOME="$dir/state" XDG_RUNTIME_DIR="$dir/state" PULSE_STATE_PATH="$dir/state" \
    pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n -F "$dir/default.pa" \
      --disallow-exit --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
  PULSE_PID=$!
  export PULSE_SERVER="unix:$dir/native"
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
}
stop_pulseaudio() {
  kill "${PULSE_PID:-}" 2>/dev/null || true
  wait "${PULSE_PID:-}" 2>/dev/null || true
}
