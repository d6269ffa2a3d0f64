-- Support for the hosted invite function: the id of the account with an e-mail address,
-- callable by the service role only (auth.users is not exposed through the API).
CREATE OR REPLACE FUNCTION public.norvane_user_id_by_email(address text) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT u.id FROM auth.users u WHERE lower(u.email) = lower(btrim(address)) LIMIT 1
$$;
REVOKE EXECUTE ON FUNCTION public.norvane_user_id_by_email(text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.norvane_user_id_by_email(text) TO service_role;

-- Private bucket for feedback attachments (written by the feedback function).
INSERT INTO storage.buckets (id, name, public) VALUES ('feedback', 'feedback', false)
ON CONFLICT (id) DO NOTHING;
