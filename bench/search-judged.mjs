// Judged queries for the search benchmark: chats planted into the synthetic
// library, each with the queries a user would type to find it again (exact
// words, typos, other word forms, synonyms, phrases, half-remembered
// titles). A query is judged by where its target chat ranks.

/** The planted chats: a title, what the user asked, what the AI answered, and the queries meant for it. */
export const PLANTED = [
  {
    title: 'Sourdough starter feeding schedule',
    user: 'How often should I feed my sourdough starter if I keep it in the fridge?',
    assistant: 'Feed a refrigerated starter once a week: discard half, add equal weights of flour and water, and leave it out for a few hours before chilling it again.',
    queries: ['sourdough starter', 'sourdugh', 'sourdoguh', 'feeding my starter', 'starter in the fridge'],
  },
  {
    title: 'Python decorators with arguments',
    user: 'Explain how to write a Python decorator that takes its own arguments.',
    assistant: 'A decorator with arguments is a function that returns a decorator: the outer function takes the options, the middle one takes the wrapped function, and the inner wrapper runs it.',
    queries: ['pyhton decorator', 'decoartors', 'decorators with arguments', '"decorator that takes"'],
  },
  {
    title: 'Lasagne for a dinner party',
    user: 'I need a vegetarian lasagne recipe for eight people.',
    assistant: 'Layer roasted courgette, spinach and ricotta between the sheets, with a tomato sauce and a bechamel on top; bake for forty minutes.',
    queries: ['lasange', 'vegetarian lasagne', 'lasagne recipes'],
  },
  {
    title: 'Warehouse shelving layout',
    user: 'What is the best pallet racking layout for a small warehouse with one forklift?',
    assistant: 'Use selective pallet racking along the long walls with aisles wide enough for the forklift to turn, and keep fast movers near the loading dock.',
    queries: ['wearhouse racking', 'wearhouse', 'pallet racking', 'forklift aisles'],
  },
  {
    title: 'Kubernetes liveness probe failing',
    user: 'My pod keeps restarting because the liveness probe fails during start-up.',
    assistant: 'Add a startupProbe so the liveness probe only begins once the app has started, or raise initialDelaySeconds on the liveness probe.',
    queries: ['liveness probe', 'pod keeps restarting', 'kubernets probe', 'startupProbe'],
  },
  {
    title: 'Tax return for freelance income',
    user: 'Which expenses can I deduct from my freelance income on my tax return?',
    assistant: 'Home office costs, equipment, software subscriptions and travel for client work are usually deductible; keep the receipts.',
    queries: ['freelance tax deductions', 'deduct expenses freelancing', 'taxes freelancer'],
  },
  {
    title: 'Marathon training plan for beginners',
    user: 'Can you give me a sixteen week marathon training plan? I currently run 20 km a week.',
    assistant: 'Build the long run by about two kilometres a week, with one easy week in four, and taper for the last two weeks.',
    queries: ['marathon plan', 'maraton training', 'long run taper'],
  },
  {
    title: 'Postgres index not used',
    user: 'Why is Postgres doing a sequential scan even though I created an index on email?',
    assistant: 'The planner skips an index when the statistics say most rows match or when the column is wrapped in a function such as lower(); run ANALYZE and index the expression.',
    queries: ['sequential scan', 'postgres index not used', 'seqential scan index'],
  },
  {
    title: 'Birthday gift for a ten year old',
    user: 'Gift ideas for my nephew turning ten who loves dinosaurs and Lego.',
    assistant: 'A dinosaur fossil dig kit, a Lego Jurassic set, or a glow-in-the-dark skeleton model would suit him.',
    queries: ['present for nephew', 'dinosaur lego', 'dinosuar gift'],
  },
  {
    title: 'Rust borrow checker error in a loop',
    user: 'Rust says cannot borrow as mutable because it is also borrowed as immutable inside my for loop.',
    assistant: 'Collect the indices first, or clone the value you read, so the immutable borrow ends before you push into the vector.',
    queries: ['borrow checker', 'cannot borrow as mutable', 'borow checker loop', 'borrwo'],
  },
  {
    title: 'Renting a flat in Lisbon',
    user: 'What should I check before signing a lease for a flat in Lisbon?',
    assistant: 'Check the energy certificate, who pays the condominium fees, the deposit terms and whether the contract is registered with the tax office.',
    queries: ['lisbon apartment', 'lease lisbon', 'renting in lisbon'],
  },
  {
    title: 'Docker image too large',
    user: 'My Docker image for a Node app is 1.2 GB. How do I make it smaller?',
    assistant: 'Use a multi-stage build with a slim or alpine base, install only production dependencies and add a .dockerignore.',
    queries: ['multi-stage build', 'docker image size', 'smaller docker image'],
  },
  {
    title: 'Cover letter for a nursing job',
    user: 'Help me write a cover letter for a paediatric nurse position at a children\'s hospital.',
    assistant: 'Open with your ward experience, give one story about a child in your care, and end with why this hospital in particular.',
    queries: ['cover letter nurse', 'paediatric nurse', 'pediatric nursing letter'],
  },
  {
    title: 'Excel formula to count unique values',
    user: 'Which formula counts the unique names in column A of my spreadsheet?',
    assistant: 'Use =COUNTA(UNIQUE(A2:A500)) in current versions, or SUMPRODUCT(1/COUNTIF(A2:A500,A2:A500)) in older ones.',
    queries: ['count unique values', 'excel unique formula', 'COUNTIF unique'],
  },
  {
    title: 'Tomato plants with yellow leaves',
    user: 'The lower leaves of my tomato plants are turning yellow with brown spots.',
    assistant: 'That is most likely early blight: remove the affected leaves, water at the base, and mulch to stop soil splashing onto the plant.',
    queries: ['tomato yellow leaves', 'early blight', 'tomatos leaves turning yellow'],
  },
  {
    title: 'Negotiating a salary offer',
    user: 'I got a job offer but the salary is below what I hoped. How do I negotiate?',
    assistant: 'Thank them, give a specific number backed by market data, and mention the value you bring; ask about the whole package, not only base pay.',
    queries: ['salary negotiation', 'negotiate job offer', 'negociate salary', 'negotaite'],
  },
  {
    title: 'React useEffect runs twice',
    user: 'Why does my useEffect run twice when the component mounts in development?',
    assistant: 'React 18 strict mode mounts, unmounts and mounts again in development to surface effects without clean-up; it does not happen in production.',
    queries: ['useEffect twice', 'strict mode effect', 'react effect runs twice'],
  },
  {
    title: 'Train from Paris to Barcelona',
    user: 'Is the train from Paris to Barcelona faster than flying once you count the airport?',
    assistant: 'The direct high-speed train takes about six and a half hours; flying takes about four hours door to door but has more waiting.',
    queries: ['paris barcelona train', 'train versus flight barcelona', 'barcelona rail'],
  },
  {
    title: 'Cat not eating after moving house',
    user: 'My cat has barely eaten since we moved house three days ago.',
    assistant: 'Stress after a move is common: keep her in one quiet room with her own things; if she eats nothing for more than a day or two, see a vet.',
    queries: ['cat not eating', 'cat moving house', 'kitten stopped eating'],
  },
  {
    title: 'Git undo last commit',
    user: 'How do I undo my last git commit but keep the changes?',
    assistant: 'Run git reset --soft HEAD~1: the commit is gone and its changes stay staged.',
    queries: ['undo last commit', 'git reset soft', '"keep the changes"'],
  },
  {
    title: 'Mortgage overpayment or investing',
    user: 'Should I overpay my mortgage or put the money into an index fund?',
    assistant: 'Compare your mortgage rate with the expected return after tax; overpaying is a guaranteed return, investing has higher expected returns with risk.',
    queries: ['overpay mortgage', 'index fund or mortgage', 'mortage overpayment', 'ovrepayment'],
  },
  {
    title: 'Wedding speech for my sister',
    user: 'Help me write a short, funny maid of honour speech for my sister\'s wedding.',
    assistant: 'Start with a childhood story, say what her partner brought into her life, and end with a toast to both of them.',
    queries: ['maid of honour speech', 'wedding speech sister', 'weding toast'],
  },
  {
    title: 'Laptop battery drains overnight',
    user: 'My Linux laptop loses 30 percent of battery overnight while suspended.',
    assistant: 'Check whether it uses s2idle instead of deep sleep in /sys/power/mem_sleep and switch to deep with a kernel parameter.',
    queries: ['battery drain suspend', 'mem_sleep deep', 'laptop batery overnight'],
  },
  {
    title: 'Spanish past tenses',
    user: 'When do I use the preterite and when the imperfect in Spanish?',
    assistant: 'The preterite is for finished actions at a point in time; the imperfect is for background, habits and ongoing states in the past.',
    queries: ['preterite imperfect', 'spanish past tense', 'preterite vs imperfect', 'pretreite'],
  },
];

/** The judged queries in order: { query, target } with the planted chat's index. */
export function judgedQueries() {
  return PLANTED.flatMap((chat, target) => chat.queries.map((query) => ({ query, target })));
}

/** The planted chats as conversation records, last changed `ageDays` before `now`. */
export function plantedConversations(now, ageDays = 200) {
  const day = 86400000;
  return PLANTED.map((chat, i) => {
    const updatedAt = now - (ageDays + i) * day;
    return {
      id: `claude:planted${i}`, platform: 'claude', remoteId: `planted${i}`, title: chat.title,
      url: null, model: null,
      messages: [
        { role: 'user', text: chat.user, ts: updatedAt - 60000 },
        { role: 'assistant', text: chat.assistant, ts: updatedAt },
      ],
      messageCount: 2, createdAt: updatedAt - day, updatedAt, capturedAt: updatedAt,
      folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
    };
  });
}
