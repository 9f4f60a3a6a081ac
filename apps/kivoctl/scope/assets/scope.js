// The scope's page: fetches the latest snapshot of every unit from the scope once per refresh and shows
// it. The page never asks a unit anything itself: it names the range and the values it wants, and the
// scope's poll loop reads them with everything else.
'use strict';

const token = document.documentElement.dataset.token;
const MAX_POINTS = 600;
// The series' colours, also those of the list above the chart (scope.css), which stands for dygraphs'
// legend: that one writes inline styles, which the page's content security policy refuses.
const COLORS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#8c564b', '#e377c2', '#17becf'];

const state = {
  view: { unit: 0, module: 0, offset: 0xFF80, length: 128, mode: 'w' },
  plots: [{ unit: 0, module: 0, offset: 0xFF80, bits: 32 }],
  refreshMs: 500,
  unitsShown: -1,
  previousGrid: null,  // { key, hex, pass }
  changed: new Set(),
  points: [],
  lastPlotPass: [],
  chart: null,
};

function hex(value, digits) {
  return '0x' + value.toString(16).toUpperCase().padStart(digits, '0');
}

function parseNumber(text) {
  const value = Number(String(text).trim());
  return Number.isInteger(value) && value >= 0 ? value : NaN;
}

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) e.setAttribute(name, value);
  if (text !== undefined) e.textContent = text;
  return e;
}

function rangeKey(v) { return `${v.unit}:${v.module}:${v.offset}:${v.length}:${v.mode}`; }
function plotKey(p) { return `${p.unit}:${p.module}:${p.offset}:${p.bits}`; }
function plotLabel(p) { return `unit ${p.unit} module ${p.module} ${hex(p.offset, 4)} (${p.bits} bits)`; }

function fillSelects(units) {
  for (const id of ['view-unit', 'plot-unit', 'poke-unit']) {
    const select = document.getElementById(id);
    select.replaceChildren(...units.map((u, i) => element('option', { value: i }, `${i}: ${u.name}`)));
  }
  for (const id of ['view-module', 'plot-module', 'poke-module']) {
    const select = document.getElementById(id);
    if (select.options.length) continue;
    for (let m = 0; m < 8; m++) select.append(element('option', { value: m }, m === 4 ? '4 (register bank)' : String(m)));
  }
}

function renderUnits(units) {
  const section = document.getElementById('units');
  if (state.unitsShown !== units.length) {
    section.replaceChildren();
    fillSelects(units);
    state.unitsShown = units.length;
  }
  units.forEach((u, i) => {
    let card = document.getElementById(`unit-${i}`);
    if (!card) {
      card = element('article', { id: `unit-${i}`, class: 'unit' });
      section.append(card);
    }
    card.classList.toggle('unreachable', !u.reachable);
    const title = element('h3', {}, `${i}: ${u.name} `);
    title.append(element('span', { class: 'badge', id: `state-${i}` }, u.reachable ? 'answering' : 'not answering'));
    const rows = [];
    if (u.everReached) {
      const irig = u.irig.available
        ? `day ${String(u.irig.days).padStart(3, '0')} ${String(u.irig.hours).padStart(2, '0')}:` +
          `${String(u.irig.minutes).padStart(2, '0')}:${String(u.irig.seconds).padStart(2, '0')} ` +
          `(seconds of day ${u.irig.secondsOfDay})`
        : 'not available';
      rows.push(['header version', String(u.headerVersion)],
                ['signature', hex(u.signature, 4)],
                ['board type', hex(u.boardType, 4)],
                ['module types', u.moduleTypes.map((t, m) => `${m}:${t}`).join(' ')],
                ['IRIG-B time', irig, `irig-${i}`],
                ['interrupts', u.interruptCounts.map(c => `${c.module}: ${c.count}`).join(', ') || 'no counters',
                 `interrupts-${i}`]);
    }
    const list = element('dl');
    for (const [name, value, id] of rows) list.append(element('dt', {}, name), element('dd', id ? { id } : {}, value));
    const parts = [title, list];
    if (!u.reachable) parts.push(element('p', { class: 'failure', id: `failure-${i}` }, u.failure || ''));
    card.replaceChildren(...parts);
  });
}

function renderGrid(entry) {
  const table = document.getElementById('grid');
  const error = document.getElementById('view-error');
  error.textContent = entry && entry.error ? entry.error : '';
  if (!entry || !entry.hex) {
    table.classList.add('stale');
    return;
  }
  table.classList.remove('stale');
  const bytes = entry.hex.match(/../g).map(b => parseInt(b, 16));
  const previous = state.previousGrid;
  if (!previous || previous.key !== entry.key) {
    state.changed = new Set();
  } else if (previous.pass !== entry.pass) {
    // Highlighted: what differs from the refresh before.
    state.changed = new Set();
    bytes.forEach((b, i) => { if (previous.bytes[i] !== b) state.changed.add(i); });
  }
  state.previousGrid = { key: entry.key, pass: entry.pass, bytes };

  const v = state.view;
  const step = v.mode === 'w' ? 2 : 1;
  const rows = [];
  for (let row = 0; row < bytes.length; row += 16) {
    const tr = element('tr');
    tr.append(element('td', { class: 'addr' }, hex(v.offset + row, 4)));
    let ascii = '';
    for (let i = row; i < Math.min(row + 16, bytes.length); i += step) {
      const value = step === 2 ? bytes[i] | (bytes[i + 1] << 8) : bytes[i];
      const changed = state.changed.has(i) || (step === 2 && state.changed.has(i + 1));
      const td = element('td', { 'data-offset': v.offset + i }, value.toString(16).toUpperCase().padStart(step * 2, '0'));
      if (changed) td.classList.add('changed');
      tr.append(td);
    }
    for (let i = row; i < Math.min(row + 16, bytes.length); i++) {
      ascii += bytes[i] >= 0x20 && bytes[i] < 0x7F ? String.fromCharCode(bytes[i]) : '.';
    }
    tr.append(element('td', { class: 'ascii' }, ascii));
    rows.push(tr);
  }
  table.replaceChildren(...rows);
}

function renderPlotItems() {
  const list = document.getElementById('plot-items');
  list.replaceChildren(...state.plots.map((p, i) => {
    const item = element('li', { class: `series-${i}` }, plotLabel(p) + ': ');
    item.append(element('span', { id: `plot-value-${i}`, class: 'value' }, '…'));
    const remove = element('button', { type: 'button' }, 'remove');
    remove.addEventListener('click', () => {
      state.plots.splice(i, 1);
      resetChart();
    });
    item.append(' ', remove);
    return item;
  }));
}

function resetChart() {
  state.points = [];
  state.lastPlotPass = [];
  if (state.chart) {
    state.chart.destroy();
    state.chart = null;
  }
  renderPlotItems();
}

function renderPlots(entries) {
  const error = entries.find(e => e.error);
  document.getElementById('plot-error').textContent = error ? error.error : '';
  let fresh = false;
  entries.forEach((e, i) => {
    if (e.value === undefined) return;
    const shown = document.getElementById(`plot-value-${i}`);
    if (shown) shown.textContent = `${e.value} (${hex(e.value, state.plots[i].bits / 4)})`;
    if (state.lastPlotPass[i] !== e.pass) fresh = true;
    state.lastPlotPass[i] = e.pass;
  });
  if (!fresh || !state.plots.length || typeof Dygraph === 'undefined') return;
  const time = entries.find(e => e.time !== undefined);
  state.points.push([new Date(time ? time.time : Date.now()), ...entries.map(e => (e.value === undefined ? null : e.value))]);
  if (state.points.length > MAX_POINTS) state.points.shift();
  const labels = ['time', ...state.plots.map(plotLabel)];
  if (!state.chart) {
    // The list above the chart is the legend: dygraphs' own measures and draws with inline styles.
    Dygraph.PLUGINS = Dygraph.PLUGINS.filter(plugin => plugin !== Dygraph.Plugins.Legend);
    state.chart = new Dygraph(document.getElementById('chart'), state.points,
                              { labels, colors: COLORS.slice(0, state.plots.length), connectSeparatedPoints: true,
                                legend: 'never', labelsKMB: true });
  } else {
    state.chart.updateOptions({ file: state.points });
  }
}

async function poll() {
  const query = new URLSearchParams({ token });
  const askedRange = rangeKey(state.view);
  query.append('range', askedRange);
  for (const p of state.plots) query.append('plot', plotKey(p));
  const askedPlots = query.getAll('plot').join(' ');
  const connection = document.getElementById('connection');
  try {
    const response = await fetch(`/api/snapshot?${query}`, { cache: 'no-store' });
    if (!response.ok) throw new Error(await response.text());
    const snapshot = await response.json();
    state.refreshMs = snapshot.refreshMs;
    document.getElementById('poke').hidden = !snapshot.allowWrites;
    connection.textContent = `refresh ${snapshot.refreshMs} ms`;
    connection.classList.remove('lost');
    renderUnits(snapshot.units);
    // A view or plot changed while this fetch was out: its answer is for the old one (other addresses, a
    // column fewer or more than the chart now has); the next fetch brings the new.
    if (askedRange === rangeKey(state.view)) renderGrid(snapshot.ranges[0]);
    if (askedPlots === state.plots.map(plotKey).join(' ')) renderPlots(snapshot.plots);
    // Twice per refresh: what a pass found shows within half a refresh. Fetches cost the unit nothing.
    setTimeout(poll, Math.max(state.refreshMs / 2, 100));
  } catch (failure) {
    connection.textContent = `the scope does not answer: ${failure.message}`;
    connection.classList.add('lost');
    setTimeout(poll, 1000);
  }
}

function selected(id) { return parseNumber(document.getElementById(id).value); }

document.getElementById('view-form').addEventListener('submit', event => {
  event.preventDefault();
  const view = {
    unit: selected('view-unit'), module: selected('view-module'), offset: selected('view-offset'),
    length: selected('view-length'), mode: document.getElementById('view-mode').value,
  };
  if ([view.unit, view.module, view.offset, view.length].some(Number.isNaN)) {
    document.getElementById('view-error').textContent = 'offset and bytes are numbers (0x for hexadecimal)';
    return;
  }
  state.view = view;
  state.previousGrid = null;
});

document.getElementById('plot-form').addEventListener('submit', event => {
  event.preventDefault();
  const p = { unit: selected('plot-unit'), module: selected('plot-module'), offset: selected('plot-offset'), bits: selected('plot-bits') };
  if (Number.isNaN(p.offset) || p.offset % 2) {
    document.getElementById('plot-error').textContent = 'the offset is an even number (0x for hexadecimal)';
    return;
  }
  if (!state.plots.some(q => plotKey(q) === plotKey(p))) state.plots.push(p);
  resetChart();
});

document.getElementById('poke-form').addEventListener('submit', async event => {
  event.preventDefault();
  const result = document.getElementById('poke-result');
  const body = {
    unit: selected('poke-unit'), module: selected('poke-module'), offset: selected('poke-offset'),
    bits: selected('poke-bits'), value: selected('poke-value'),
  };
  if (Object.values(body).some(Number.isNaN)) {
    result.textContent = 'offset and value are numbers (0x for hexadecimal)';
    result.className = 'failed';
    return;
  }
  result.textContent = 'writing…';
  result.className = '';
  try {
    const response = await fetch(`/api/poke?${new URLSearchParams({ token })}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), cache: 'no-store',
    });
    if (!response.ok) throw new Error(await response.text());
    const answer = await response.json();
    if (answer.verified) {
      result.textContent = `written and read back: ${hex(answer.readBack, body.bits / 4)}`;
      result.className = 'ok';
    } else {
      result.textContent = answer.statusText ? `${answer.message} (${answer.statusText})`
                                             : `${answer.message}${answer.readBack !== undefined ? `: read back ${hex(answer.readBack, body.bits / 4)}` : ''}`;
      result.className = 'failed';
    }
  } catch (failure) {
    result.textContent = failure.message;
    result.className = 'failed';
  }
});

renderPlotItems();
poll();
