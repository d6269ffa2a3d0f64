// invite-team-member: {name, email} from a signed-in user → {userId} of the account with
// that address, or {userId: null} after recording the invitation and e-mailing a sign-in
// link; {error} otherwise.
import { createClient } from "npm:@supabase/supabase-js@2";
import { corsHeaders, isValidEmail, json, RULES, trimmed } from "../_shared/validation.ts";

Deno.serve(async (req) => {
  if (req.method === "OPTIONS") return new Response("ok", { headers: corsHeaders });
  if (req.method !== "POST") return json(405, { error: "Use POST." });

  const url = Deno.env.get("SUPABASE_URL")!;
  const serviceKey = Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!;
  const admin = createClient(url, serviceKey, { auth: { persistSession: false } });

  const token = (req.headers.get("authorization") ?? "").replace(/^Bearer\s+/i, "");
  const { data: caller, error: authError } = await admin.auth.getUser(token);
  if (authError || !caller?.user) return json(401, { error: "Sign in to invite teammates." });

  let body: Record<string, unknown>;
  try {
    body = await req.json();
  } catch {
    return json(400, { error: "The request must be a JSON object with name and email." });
  }
  if (!body || typeof body !== "object" || Array.isArray(body)) {
    return json(400, { error: "The request must be a JSON object with name and email." });
  }
  const email = trimmed(body.email).toLowerCase();
  if (!isValidEmail(email)) return json(400, { error: "Enter a valid e-mail address." });
  if (body.name != null && typeof body.name !== "string") return json(400, { error: "The name must be text." });
  let name = trimmed(body.name);
  if (name.length > RULES.maxNameLength) return json(400, { error: "The name is too long." });
  if (!name) name = email.split("@")[0];
  if ((caller.user.email ?? "").toLowerCase() === email) return json(400, { error: "You cannot invite yourself." });

  const { data: existing, error: lookupError } = await admin.rpc("norvane_user_id_by_email", { address: email });
  if (lookupError) return json(500, { error: "The invitation could not be sent." });
  if (existing) return json(200, { userId: existing });

  const { error: saveError } = await admin.from("team_invitations")
    .upsert({ inviter_id: caller.user.id, name, email }, { onConflict: "inviter_id,email" });
  if (saveError) return json(500, { error: "The invitation could not be sent." });
  const { error: mailError } = await admin.auth.admin.inviteUserByEmail(email);
  if (mailError && !/already/i.test(mailError.message)) return json(500, { error: mailError.message });
  return json(200, { userId: null });
});
