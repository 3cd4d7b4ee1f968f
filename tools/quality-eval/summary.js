// Summarises a quality-evaluation run (scores.tsv) as Markdown: one row per
// selfie over all templates, then the totals against the thresholds.
//   usage: node summary.js RUN_DIR
'use strict';
const fs = require('fs');
const path = require('path');

// The thresholds: the face-recognition network's usual "same person" line,
// the skin's allowed distance from the selfie's, and how much more edge the
// seam may show than the template has along the same curve; and when a
// template's neck is one skin from the chin down, when the portrait's has
// changed, and how much of that change its lower part must follow.
const SAME_PERSON = 0.6;
const SKIN_L = 7;
const SEAM_EXCESS = 1.25;
const NECK_ONE_SKIN = 20;
const NECK_MOVED = 8;
const NECK_FOLLOWS = 0.6;

const run = process.argv[2];
const lines = fs.readFileSync(path.join(run, 'scores.tsv'), 'utf8').trim().split('\n');
const header = lines[0].split('\t');
const rows = lines.slice(1).map((line) => {
  const cells = line.split('\t');
  const row = {};
  header.forEach((name, i) => (row[name] = cells[i]));
  return row;
});

const num = (v) => (v === undefined || v === '' || v === 'no face' ? NaN : Number(v));
const fmt = (v, digits = 2) => (Number.isFinite(v) ? v.toFixed(digits) : '-');
const bySelfie = new Map();
for (const row of rows) {
  if (!bySelfie.has(row.selfie)) bySelfie.set(row.selfie, []);
  bySelfie.get(row.selfie).push(row);
}

function stats(list) {
  const done = list.filter((r) => r.outcome === 'done');
  const selfieD = done.map((r) => num(r.selfie_distance)).filter(Number.isFinite);
  const templateD = done.map((r) => num(r.template_distance)).filter(Number.isFinite);
  const recognised = done.filter((r) => {
    const s = num(r.selfie_distance);
    const t = num(r.template_distance);
    return Number.isFinite(s) && s < SAME_PERSON && (!Number.isFinite(t) || s < t);
  }).length;
  const skin = done.map((r) => Math.abs(num(r.portrait_L) - num(r.selfie_L))).filter(Number.isFinite);
  const neckBefore = done.map((r) => Math.abs(num(r.portrait_L) - num(r.template_neck_L)));
  const neckAfter = done.map((r) => Math.abs(num(r.portrait_L) - num(r.neck_L)));
  const seamOver = done.filter((r) => num(r.seam) > SEAM_EXCESS * num(r.template_seam) + 0.1).length;
  // Where the template's neck is one skin from under the chin down (its two
  // bands within NECK_ONE_SKIN of each other in L*a*b*) and the portrait's
  // changed under the chin (more than NECK_MOVED), the neck is banded when
  // its lower band changed less than NECK_FOLLOWS of that.
  const oneSkin = done.filter((r) => num(r.template_neck_band) < NECK_ONE_SKIN && num(r.neck_change) > NECK_MOVED);
  const banded = oneSkin.filter((r) => num(r.low_neck_change) < NECK_FOLLOWS * num(r.neck_change)).length;
  const mean = (a) => (a.length ? a.reduce((x, y) => x + y, 0) / a.length : NaN);
  return {
    n: list.length,
    done: done.length,
    noFace: done.length - selfieD.length,
    refused: list.filter((r) => r.outcome.startsWith('failed')).length,
    meanSelfie: mean(selfieD),
    maxSelfie: Math.max(...selfieD),
    meanTemplate: mean(templateD),
    recognised,
    meanSkin: mean(skin),
    maxSkin: Math.max(...skin),
    skinOk: skin.filter((d) => d <= SKIN_L).length,
    neckBefore: mean(neckBefore.filter(Number.isFinite)),
    neckAfter: mean(neckAfter.filter(Number.isFinite)),
    seamOver,
    oneSkin: oneSkin.length,
    banded,
  };
}

const out = [];
out.push('| selfie | portraits | to selfie, mean / max | to template, mean | recognised | face L* off, mean / max | within ' +
  SKIN_L + ' L* | face-neck L*, template / portrait | seams over | banded necks |');
out.push('|---|---|---|---|---|---|---|---|---|---|');
const line = (name, s) =>
  out.push(`| ${name} | ${s.done}/${s.n}${s.noFace ? ` (${s.noFace} unscored)` : ''}${s.refused ? ` (${s.refused} refused)` : ''} | ${fmt(s.meanSelfie)} / ${fmt(s.maxSelfie)} | ` +
    `${fmt(s.meanTemplate)} | ${s.recognised} | ${fmt(s.meanSkin, 1)} / ${fmt(s.maxSkin, 1)} | ${s.skinOk} | ` +
    `${fmt(s.neckBefore, 1)} / ${fmt(s.neckAfter, 1)} | ${s.seamOver} | ${s.banded} of ${s.oneSkin} |`);
for (const [name, list] of bySelfie) line(name, stats(list));
line('**all**', stats(rows));
console.log(out.join('\n'));
console.log(`\nrecognised: closer to the selfie than ${SAME_PERSON} and closer to the selfie than to the template; ` +
  `seams over: gradient energy along the boundary over ${SEAM_EXCESS}x the template's along the same curve + 0.1; ` +
  `banded necks: of the pairs whose template's neck under the chin and 0.6-0.9 face widths down are within ` +
  `${NECK_ONE_SKIN} of each other in L*a*b* and whose neck changed by more than ${NECK_MOVED} under the chin, ` +
  `those whose neck lower down changed by less than ${NECK_FOLLOWS} of that.`);
