// Asks for the camera, the microphone, the location and the clipboard's content the way any
// page may, and hands what it got to the native side through the `report` command.
const ipc = window.tindlemarshIpc;

const outcome = (promise) =>
  promise.then(
    () => 'granted',
    (reason) => `refused: ${reason?.name ?? String(reason)}`,
  );

function media(constraints) {
  if (!navigator.mediaDevices?.getUserMedia) return Promise.resolve('refused: no media devices');
  return outcome(
    navigator.mediaDevices.getUserMedia(constraints).then((stream) => {
      stream.getTracks().forEach((track) => track.stop());
    }),
  );
}

function location() {
  if (!navigator.geolocation) return Promise.resolve('refused: no geolocation');
  return new Promise((resolve) => {
    navigator.geolocation.getCurrentPosition(
      () => resolve('granted'),
      (error) => resolve(`refused: geolocation error ${error.code}`),
      { timeout: 10000 },
    );
  });
}

function clipboard() {
  if (!navigator.clipboard?.readText) return Promise.resolve('refused: no clipboard reading');
  return outcome(navigator.clipboard.readText());
}

async function check() {
  const seen = {};
  seen.camera = await media({ video: true });
  seen.microphone = await media({ audio: true });
  seen.location = await location();
  seen.clipboard = await clipboard();
  seen.pasteCommand = document.execCommand('paste');
  await ipc.invoke('report', seen);
}

check().catch((failure) => ipc.invoke('report', { crashed: String(failure) }));
