// Scores the portraits of a quality-evaluation run with a face-recognition
// network: for each row of figures.tsv, the descriptor distance between the
// selfie and its portrait and between the template and the portrait (below
// 0.6 is the usual "same person"). Writes scores.tsv beside figures.tsv.
//   usage: node identity.js RUN_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const tf = require('@tensorflow/tfjs');
const wasm = require('@tensorflow/tfjs-backend-wasm');
const faceapi = require('@vladmandic/face-api/dist/face-api.node-wasm.js');
const jpeg = require('jpeg-js');

function readRgb(file) {
  const image = jpeg.decode(fs.readFileSync(file), { useTArray: true, formatAsRGBA: false });
  return tf.tensor3d(image.data, [image.height, image.width, 3], 'int32');
}

// The largest face in a picture (a portrait's subject, not a face in its
// background), with its landmarks and descriptor; null when there is none.
async function largestFace(input) {
  const options = new faceapi.SsdMobilenetv1Options({ minConfidence: 0.2, maxResults: 5 });
  const faces = await faceapi.detectAllFaces(input, options).withFaceLandmarks().withFaceDescriptors();
  let best = null;
  for (const f of faces) {
    const area = f.detection.box.width * f.detection.box.height;
    if (!best || area > best.area) best = { area, face: f };
  }
  return best ? best.face : null;
}

const centreOf = (points) => ({
  x: points.reduce((sum, p) => sum + p.x, 0) / points.length,
  y: points.reduce((sum, p) => sum + p.y, 0) / points.length,
});

// The network describes a face as it stands in its box: a head rolled in
// the image plane reads as someone else (a photo turned 20 degrees measured
// 0.36 to 0.57 from itself). So a face whose eyes are more than 2 degrees
// off level is turned level about its box's centre and described again
// (the same photo turned 20 degrees: 0.16 from itself).
const cache = new Map();
async function descriptor(file) {
  if (cache.has(file)) return cache.get(file);
  const input = readRgb(file);
  let face = await largestFace(input);
  if (face) {
    const left = centreOf(face.landmarks.getLeftEye());
    const right = centreOf(face.landmarks.getRightEye());
    const roll = Math.atan2(right.y - left.y, right.x - left.x);
    if (Math.abs(roll) > (2 * Math.PI) / 180) {
      const [height, width] = input.shape;
      const box = face.detection.box;
      const centre = [(box.x + box.width / 2) / width, (box.y + box.height / 2) / height];
      const level = tf.tidy(() =>
        tf.image.rotateWithOffset(input.expandDims(0).toFloat(), roll, 0, centre).squeeze().toInt());
      const levelled = await largestFace(level);
      level.dispose();
      if (levelled) face = levelled;
    }
  }
  input.dispose();
  const result = face ? face.descriptor : null;
  cache.set(file, result);
  return result;
}

async function main() {
  const run = process.argv[2];
  if (!run) {
    console.error('usage: node identity.js RUN_DIR');
    process.exit(2);
  }
  const wasmDir = path.join(__dirname, 'node_modules/@tensorflow/tfjs-backend-wasm/dist/');
  wasm.setWasmPaths(wasmDir);
  await tf.setBackend('wasm');
  await tf.ready();
  const models = path.join(__dirname, 'node_modules/@vladmandic/face-api/model');
  await faceapi.nets.ssdMobilenetv1.loadFromDisk(models);
  await faceapi.nets.faceLandmark68Net.loadFromDisk(models);
  await faceapi.nets.faceRecognitionNet.loadFromDisk(models);

  const lines = fs.readFileSync(path.join(run, 'figures.tsv'), 'utf8').trim().split('\n');
  const header = lines[0].split('\t');
  const col = (name) => header.indexOf(name);
  const out = [header.concat(['selfie_distance', 'template_distance']).join('\t')];
  for (const line of lines.slice(1)) {
    const row = line.split('\t');
    if (row[col('outcome')] !== 'done') {
      out.push(row.concat(['', '']).join('\t'));
      continue;
    }
    const selfie = await descriptor(row[col('selfie_path')]);
    const template = await descriptor(row[col('template_path')]);
    const portrait = await descriptor(row[col('portrait_path')]);
    const distance = (a, b) => (a && b ? faceapi.euclideanDistance(a, b).toFixed(3) : 'no face');
    out.push(row.concat([distance(selfie, portrait), distance(template, portrait)]).join('\t'));
    process.stderr.write('.');
  }
  fs.writeFileSync(path.join(run, 'scores.tsv'), out.join('\n') + '\n');
  process.stderr.write('\n');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
